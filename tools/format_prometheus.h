// The Prometheus text exposition format (version 0.0.4) of a snapshot:
// the chip's readings, limits and alarms under node_exporter's hwmon names
// (node_hwmon_*, labels chip and sensor as node_exporter forms them, its
// HELP texts word for word, so dashboards, rules and node_exporter's
// textfile collector take them as its own), and what node_exporter lacks
// under corvane_: the user's limits and the warning list's alarms, both
// processors' core voltages, the chassis-intrusion latch, the source, the
// time and duration of the reading, and the exporter's own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hwmon_names.h"
#include "snapshot.h"
#include "user_limits.h"

namespace corvsense {

// The exporter's own state beside the reading it serves.
struct ExporterState {
    bool up = false;              // the latest reading succeeded
    std::uint64_t reads = 0;      // readings attempted
    std::uint64_t failures = 0;   // readings that failed
    double readSeconds = 0;       // how long the served reading took
    std::string source;           // "simulated", "ports" or "kernel"; empty before any reading
};

// What one exposition shows; the pointers are borrowed.
struct Exposition {
    // The latest complete reading and its channels' names; nullptr before
    // the first one.
    const Snapshot *snapshot = nullptr;
    const ChannelNames *names = nullptr;
    // The panel rows against the user's limits; nullptr without a settings file.
    const std::vector<UserRow> *user = nullptr;
    ExporterState state;
    // The node_hwmon_* series (left out when node_exporter publishes the
    // same chips from the kernel).
    bool hwmonSeries = true;
};

// The source label: "kernel" or "simulated" as the driver image says, and
// "ports" for an image that describes nothing (the real-ports image).
std::string SourceKind(const Snapshot &snapshot);

// Every metric family with its HELP and TYPE lines, each series on a line.
std::string FormatPrometheus(const Exposition &exposition);

}  // namespace corvsense
