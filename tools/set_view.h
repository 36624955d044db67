// What corvsense's outputs show of the sensor set: the set, the source and
// why it was chosen, the chain's own reading (chip identity, status word)
// when the chain is read, the sensors picked with --sensor, the scale.
// The table, JSON, check and list are functions over it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "sensor_set.h"
#include "snapshot.h"
#include "source_choice.h"

namespace corvsense {

struct SetView {
    const corvane::sensors::SensorSet *set = nullptr;
    corvane::sensors::SourceChoice choice;
    const Snapshot *board = nullptr;  // the chain's latest reading; nullptr for the kernel
    std::vector<std::string> picked;  // --sensor keys, in the order given; empty: every shown sensor
    TemperatureScale scale = TemperatureScale::Celsius;
    std::chrono::system_clock::time_point time;  // when the reading was taken
    // Warnings as the set judged them over time (its hold times), for a
    // reader that goes on reading; false: a single reading, which marks a
    // value beyond its limits at once.
    bool held = false;

    std::string SourceLine() const;
    bool Simulated() const;
};

// The sensors an output shows, in the set's order: those picked (a hidden
// one too), else every one not hidden.
std::vector<const corvane::sensors::Sensor *> Shown(const SetView &view);

// A picked key the set does not have; empty when every one is there.
std::string MissingPick(const SetView &view);

// Which limit the sensor is beyond: as judged over time (held), or by its
// latest reading alone. None without a value, and for an intrusion latch
// set at the first reading (State::Latched: shown, no warning).
corvane::sensors::Side WarningSide(const SetView &view, const corvane::sensors::Sensor &sensor);

// A value for people in the scale asked for: "47.0 °C", "1.016 V",
// "820 RPM", "9.00 W", "open"/"closed".
std::string ValueText(corvane::sensors::Kind kind, double value, TemperatureScale scale);

// A name or label for one line of a terminal: valid UTF-8, control
// characters (a line feed in a label) shown as U+FFFD, cut to `limit`
// bytes on a character boundary with "…".
std::string DisplayText(std::string_view text, std::size_t limit = 48);

}  // namespace corvsense
