#include "startup_messages.h"

namespace corvmon {

const char *ErrTextFor(std::int32_t code) {
    if (code < 1 || code > 6) return "";
    return StartupErrText[static_cast<std::size_t>(code)];
}

std::string OpenFailMessage(std::int32_t code) {
    return std::string(kOpenFailText) + kLineBreak + ErrTextFor(code);
}

std::string InitialFailMessage(std::int32_t code, const std::string &busName) {
    return std::string(kInitialFailText) + kLineBreak + ErrTextFor(code) + kChipText + busName;
}

}  // namespace corvmon
