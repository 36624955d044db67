#include "platform/clock.h"

namespace platform {

void WaitAtLeast(Clock &clock, std::uint32_t milliseconds) noexcept {
    const std::uint64_t start = clock.NowMilliseconds();
    for (;;) {
        const std::uint64_t elapsed = clock.NowMilliseconds() - start;
        if (elapsed >= milliseconds) return;
        clock.Sleep(static_cast<std::uint32_t>(milliseconds - elapsed));
    }
}

}  // namespace platform
