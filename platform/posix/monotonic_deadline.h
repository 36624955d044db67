// A point n milliseconds ahead on the monotonic clock, for sleeps with
// clock_nanosleep(TIMER_ABSTIME) that resume after a signal without drifting.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

inline timespec MonotonicDeadline(std::uint32_t milliseconds) noexcept {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000u);
    until.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    return until;
}

}  // namespace platform
