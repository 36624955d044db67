#include "platform/local_time.h"

namespace platform {

std::tm LocalCalendarTime(std::time_t moment) noexcept {
    std::tm fields{};
    if (localtime_r(&moment, &fields) == nullptr) fields = std::tm{};
    return fields;
}

}  // namespace platform
