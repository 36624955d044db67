#include "module_state.h"

namespace chipmod {

ModuleState &State() noexcept {
    static ModuleState state;
    return state;
}

std::int32_t TakeErrorCode() noexcept {
    const std::int32_t code = State().errorCode;
    State().errorCode = 0;
    return code;
}

}  // namespace chipmod
