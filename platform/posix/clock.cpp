#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "monotonic_deadline.h"

namespace platform {

namespace {

class MonotonicClock final : public Clock {
public:
    std::uint64_t NowMilliseconds() noexcept override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    }

    // Sleeps until an absolute point of the same clock, so an interrupted
    // sleep resumes without drifting.
    void Sleep(std::uint32_t milliseconds) noexcept override {
        const timespec until = MonotonicDeadline(milliseconds);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

}  // namespace

Clock &SystemClock() noexcept {
    static MonotonicClock clock;
    return clock;
}

}  // namespace platform
