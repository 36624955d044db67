// The alarm rules against the chip's own limit registers, and the meaning
// of the bits of the chip's status word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/inputs.h"
#include "snapshot.h"

namespace corvsense {

// A present voltage below its low or above its high limit.
bool VoltageAlarm(const VoltageReading &voltage);
// A temperature above its high limit. The low limit is where the chip's
// alarm clears again, not a lower bound: a cool reading is no alarm.
bool TemperatureAlarm(const TemperatureReading &temperature);
// A stopped fan, or one turning slower than its low limit.
bool FanAlarm(const FanReading &fan);

// Sets every reading's alarm flag.
void MarkAlarms(Snapshot &snapshot);

// The status name of the chassis-intrusion latch, as the status word's
// names and the monitoring-plugin verdict say it.
inline constexpr const char *kChassisIntrusion =
    catalog::Of(catalog::Input::Chassis).statusName;

// The names of the set bits of a status word (interrupt status register 1
// in bits 15..8, register 2 in bits 7..0), register 1's bits first: what
// each bit's input stands for (catalog/inputs.h).
std::vector<std::string> StatusNames(std::int32_t status);

}  // namespace corvsense
