// The aligned table for people at a terminal.
#pragma once

#include <string>

#include "snapshot.h"

namespace corvsense {

// The chip's identity, the source the driver image reads and the status
// word (with the names of its set bits), then one row per voltage,
// temperature (in `scale` only) and fan with its limits (a reading outside
// them ends in "ALARM"), then the sensor that feeds each board input.
std::string FormatTable(const Snapshot &snapshot, TemperatureScale scale);

}  // namespace corvsense
