#include "alarms.h"

#include <algorithm>

namespace corvsense {

bool VoltageAlarm(const VoltageReading &voltage) {
    if (!voltage.present) return false;
    return (voltage.low && voltage.volts < *voltage.low) ||
           (voltage.high && voltage.volts > *voltage.high);
}

bool TemperatureAlarm(const TemperatureReading &temperature) {
    return temperature.high && temperature.reading.celsius > temperature.high->celsius;
}

bool FanAlarm(const FanReading &fan) {
    return fan.rpm == kFanStopped || (fan.low && fan.rpm < *fan.low);
}

void MarkAlarms(Snapshot &snapshot) {
    for (VoltageReading &v : snapshot.voltages) v.alarm = VoltageAlarm(v);
    for (TemperatureReading &t : snapshot.temperatures) t.alarm = TemperatureAlarm(t);
    for (FanReading &f : snapshot.fans) f.alarm = FanAlarm(f);
}

std::vector<std::string> StatusNames(std::int32_t status) {
    // The alarm word's bits in order: interrupt status register 1's (bits
    // 15..8 of the status word) first, then register 2's; a bit no input
    // owns by its number in the status word.
    std::vector<std::string> names;
    for (int alarmBit = 0; alarmBit < 16; ++alarmBit) {
        const int bit = catalog::StatusWordBit(alarmBit);
        if (((status >> bit) & 1) == 0) continue;
        const auto owner = std::find_if(catalog::kInputs.begin(), catalog::kInputs.end(),
                                        [&](const catalog::InputRow &input) {
                                            return input.alarmBit == alarmBit && input.statusName;
                                        });
        names.push_back(owner != catalog::kInputs.end() ? std::string(owner->statusName)
                                                        : "status bit " + std::to_string(bit));
    }
    return names;
}

}  // namespace corvsense
