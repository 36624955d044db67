#include "platform/clock.h"

#include <cerrno>
#include <ctime>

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
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += static_cast<time_t>(milliseconds / 1000u);
        until.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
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
