// The local calendar time of a moment, by the system's time zone rules.
#pragma once

#include <ctime>

namespace platform {

// The broken-down local time of `moment` (the reentrant form of each
// system: no shared buffer between threads). All fields zero when the
// system cannot convert it.
std::tm LocalCalendarTime(std::time_t moment) noexcept;

}  // namespace platform
