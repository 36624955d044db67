// A monotonic millisecond clock and a wait that sleeps on it.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point; never goes backwards.
    virtual std::uint64_t NowMilliseconds() noexcept = 0;
    // Gives up the processor for about `milliseconds` (at least that long by
    // the real clock; a test clock just moves its time on).
    virtual void Sleep(std::uint32_t milliseconds) noexcept = 0;
};

// The system's monotonic clock (steady, unaffected by setting the time).
Clock &SystemClock() noexcept;

// Returns once the clock shows at least `milliseconds` passed since the
// call began. Sleeps in between; never spins a core.
void WaitAtLeast(Clock &clock, std::uint32_t milliseconds) noexcept;

}  // namespace platform
