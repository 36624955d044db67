// The wall clock the history and the CSV log read, behind an interface so
// tests can set the time and the offset from UTC (a day's roll-over at a
// chosen moment) instead of waiting for them.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <chrono>

#include "reading_columns.h"

namespace corvmon {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // `time` on the local calendar, with its offset from UTC.
    virtual LocalTime Local(std::chrono::system_clock::time_point time) const = 0;
};

// The system's clock and time zone.
const WallClock &SystemWallClock();

}  // namespace corvmon
