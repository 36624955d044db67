// The sensor set as CSV, for corvsense --csv and corvmon's log: a column
// per shown sensor, the header a row of stable keys.
//
//   time,platform_coretemp_0/temp1,platform_nct6775_656/fan2,...
//   2025-03-01T10:00:00+01:00,47,820,...
//
// Each value in its kind's unit (V, RPM, degrees Celsius or Fahrenheit, W,
// A, J, %RH, 1 for an opened chassis) as ReadingText writes it; an empty
// field where the sensor has no fresh reading (a fault, a late chip, a chip
// that is gone). Keys hold no comma, quote or line end, so no field needs
// quoting; the time is the caller's text.
//
// Plain C++20.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sensor_set.h"

namespace corvane::sensors {

// The keys of the sensors a CSV shows: every sensor not hidden, in the
// set's order, or those of `picked` (in its order) where it is not empty.
std::vector<std::string> CsvColumns(const SensorSet &set, const std::vector<std::string> &picked = {});

// "time,<key>,<key>...\n".
std::string CsvHeader(const std::vector<std::string> &columns);

// One line of the latest reading.
std::string CsvLine(std::string_view time, const std::vector<std::string> &columns,
                    const SensorSet &set, bool fahrenheit = false);

}  // namespace corvane::sensors
