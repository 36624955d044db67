#include "platform/clock.h"

namespace platform {

// The first sleep asks for the whole wait. A clock that shows less than
// that afterwards is coarser than the sleep (one that advances in steps of
// 10 to 16 ms, as the Windows tick count does under a default timer or
// under Wine with a driver loaded): it is looked at again every
// millisecond, so the wait ends within a millisecond of the reading that
// completes it instead of up to a whole further sleep later. A clock as
// fine as the sleep (the posix one) completes the wait with the first.
void WaitAtLeast(Clock &clock, std::uint32_t milliseconds) noexcept {
    const std::uint64_t start = clock.NowMilliseconds();
    bool slept = false;
    for (;;) {
        const std::uint64_t elapsed = clock.NowMilliseconds() - start;
        if (elapsed >= milliseconds) return;
        clock.Sleep(slept ? 1u : static_cast<std::uint32_t>(milliseconds - elapsed));
        slept = true;
    }
}

}  // namespace platform
