// One JSON object per reading, on one line (so --watch gives one object a
// line). The keys are listed in the help text and in the manual page
// (packaging/corvsense.1.in):
//
//   {"time":..., "source":{"kind":..., "simulated":..., "chosen_by":...,
//    "no_sensors":..., "line":..., "summary":...},
//    "chips":[{"key", "name", "driver", "adapter", "directory", "present"}],
//    "sensors":[{"key", "chip", "feature", "kind", "unit", "label", "name",
//                "value", "state", "warning", "late", "fault", "lowest",
//                "highest", "kernel":{...}, "user":{...}, "limits":{...}}]}
//
// Sensors carry their stable keys; values are in the kind's unit (degrees
// Celsius whatever -f says), null where there is none. Read through the
// chain, the object also holds the chain's own members as before: the
// source's description (mode, chip, inputs), chip, status, status_bits,
// function_set, voltages, temperatures, fans.
#pragma once

#include <string>

#include "set_view.h"

namespace corvsense {

// The object and its line feed.
std::string FormatJson(const SetView &view);

}  // namespace corvsense
