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

std::string TerminalText(const std::string &boxText) {
    std::string lines;
    lines.reserve(boxText.size());
    for (std::size_t i = 0; i < boxText.size(); ++i) {
        if (boxText[i] == '\r' && i + 1 < boxText.size() && boxText[i + 1] == '\n') continue;
        lines += boxText[i];
    }
    return lines;
}

}  // namespace corvmon
