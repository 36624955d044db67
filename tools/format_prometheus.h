// The Prometheus text exposition format (version 0.0.4) of the sensor set.
//
// Every shown sensor under node_exporter's hwmon names (its hwmon
// collector's, version 1.5): chip and sensor labels as it forms them (the
// chip's key is its `chip` label, the feature its `sensor`), families
// node_hwmon_<type>[_<element>]_<unit> for the value and the kernel's
// limits as the kernel reports them (min, max, lcrit, crit, max_hyst,
// crit_hyst), node_hwmon_<type>_alarm and _fault where the chip has those
// files, node_hwmon_chip_names, node_hwmon_sensor_label, each with its
// HELP text word for word; so dashboards and rules written for
// node_exporter work unchanged. A reading the sensor cannot give (a fault)
// is never a value: its value series is left out. Values are the
// sensor set's: with a sensors.conf `compute` line, the computed one.
//
// What node_exporter lacks, under corvane_: the user's limits
// (corvane_user_<type>_min_<unit>, _max_<unit>), the warning state judged
// with hold time and hysteresis (corvane_user_<type>_alarm), each sensor's
// fault (corvane_sensor_fault), the source and the exporter's own state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sensor_set.h"

namespace corvsense {

// The exporter's own state beside the reading it serves.
struct ExporterState {
    bool up = false;              // the latest reading succeeded
    std::uint64_t reads = 0;      // readings attempted
    std::uint64_t failures = 0;   // readings that failed as a whole
    double readSeconds = 0;       // how long the served reading took
    std::optional<std::chrono::system_clock::time_point> readAt;  // when the served reading began
};

// What one exposition shows; the pointer is borrowed.
struct Exposition {
    const corvane::sensors::SensorSet *set = nullptr;  // nullptr: no reading yet
    ExporterState state;
    std::string source;      // the source's origin: "kernel", "simulated", "ports"
    std::string sourceLine;  // SourceLine: what is read, and why
    std::string chosenBy;    // how the user chose it; empty: nobody
    // The node_hwmon_* series (left out where node_exporter publishes the
    // same chips from the kernel).
    bool hwmonSeries = true;
};

// Every metric family with its HELP and TYPE lines, each series on a line.
std::string FormatPrometheus(const Exposition &exposition);

}  // namespace corvsense
