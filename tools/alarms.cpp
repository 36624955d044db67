#include "alarms.h"

#include <array>

namespace corvsense {

namespace {

struct StatusBit {
    int bit;  // in the status word
    const char *name;
};

// The chip's interrupt status registers: 0x41 (high byte) reports inputs 0
// to 3, the first two temperatures and the first two fans; 0x42 (low byte)
// inputs 4 to 6, the third fan, the chassis-intrusion latch and the third
// temperature.
constexpr std::array<StatusBit, 14> kStatusBits{{
    {8, "VCore"},
    {9, "Vinr0"},
    {10, "+3.3V"},
    {11, "+5V"},
    {12, "SYS temperature"},
    {13, "CPU temperature"},
    {14, "CPU fan"},
    {15, "CHA fan"},
    {0, "+12V"},
    {1, "-12V"},
    {2, "-5V"},
    {3, "PWR fan"},
    {4, kChassisIntrusion},
    {5, "THR temperature"},
}};

}  // namespace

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
    std::vector<std::string> names;
    for (const StatusBit &bit : kStatusBits) {
        if ((status >> bit.bit) & 1) names.emplace_back(bit.name);
    }
    for (int bit = 6; bit < 8; ++bit) {
        if ((status >> bit) & 1) names.push_back("status bit " + std::to_string(bit));
    }
    return names;
}

}  // namespace corvsense
