// The table for people at a terminal, grouped by chip the way `sensors`
// prints it.
//
//   Source    the kernel's sensors (libsensors)
//
//   coretemp-isa-0000 (platform_coretemp_0)
//   Adapter: ISA adapter
//   Package id 0    temp1    47.0 °C  (max = 80.0 °C, crit = 100.0 °C)
//   ...
//
// The first line says what is read (SourceLine: SIMULATED where the
// readings are invented). For the chain the chip's identity and status
// word follow it, and the sensor that feeds each board input ends the
// table. Each sensor's line: its name, feature, value, limits (the user's
// first, marked "yours", then the kernel's by their own names: min, max,
// lcrit, crit, max_hyst, crit_hyst) and a mark: "WARNING (above 80.0 °C)",
// "FAULT (why)", "ALARM" (the chip's alarm flag alone), "(late)"; a chip
// that is gone shows "gone".
#pragma once

#include <string>

#include "set_view.h"

namespace corvsense {

std::string FormatTable(const SetView &view);

// --list: one line per sensor (hidden ones too, marked so): its key, kind
// and name.
std::string FormatList(const SetView &view);

}  // namespace corvsense
