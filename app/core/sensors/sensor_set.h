// The sensor set: every sensor of every chip a source reads, under stable
// keys, with the user's names, limits, hold times, hysteresis and hidden
// flags (sensors.conf), each judged at every reading.
//
//   source (kernel: sysfs -> libsensors)  ->  Reading  ->  SensorSet  ->  outputs
//
// A sensor keeps its key, settings and place when its chip is renumbered
// (hwmonN), vanishes (its sensors are "gone", their settings kept) and
// comes back. Readings the sensor cannot give (sensor.h: PossibleRange) are a fault
// of that sensor: never a value, a warning or a point of history.
//
// The set reads its source at most once per interval (by an injectable
// clock), and looks at the settings file's stamp before each reading, so a
// change another process saved applies at the next reading.
//
// Plain C++20 and the platform layer's file calls. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/result.h"
#include "judge.h"
#include "sensor.h"
#include "source.h"
#include "user_settings.h"

namespace corvane::sensors {

struct Sensor {
    std::string key;      // "platform_coretemp_0/temp2"
    std::string chipKey;  // "platform_coretemp_0"
    std::string feature;  // "temp2"
    Kind kind = Kind::Temperature;
    std::string label;    // libsensors' label
    std::string name;     // the user's name where set, else the label
    bool hidden = false;  // the user's flag: read, judged, but shown and warned about by no output

    State state = State::Normal;
    Side side = Side::None;  // which limit a warning is about
    bool late = false;       // the chip did not answer in time: value and state are the last ones
    std::optional<double> value;            // the last possible reading; none in fault or gone
    std::optional<double> lowest, highest;  // of the possible readings since the start
    std::string fault;                      // why, while in fault

    KernelLimits kernel;      // cleaned (CleanLimits)
    KernelLimits reported;    // as the source reported them (what node_exporter shows)
    std::string inputFile;    // the file the value is read from ("temp2_input")
    unsigned alarms = 0;      // the kernel's AlarmFlag bits
    unsigned alarmsKnown = 0; // the AlarmFlag bits its chip reports at all
    UserSettings user;        // from the settings file
    Thresholds thresholds;    // what it is judged by
    std::int64_t readAtMs = 0;  // when `value` was read

    Judge judge;
    bool latchTold = false;  // the message of a latch set before the first reading was given
};

struct Chip {
    ChipInfo info;
    bool present = true;
};

struct SetOptions {
    std::int64_t intervalMs = 1000;
    std::string settingsPath;  // empty: no settings file
    // Say once of an intrusion latch found set at its first reading that it
    // is no warning and how it is cleared (a reader that goes on reading;
    // a single reading shows the latch and has nothing to be told later).
    bool tellLatched = true;
};

class SensorSet {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    static Clock SteadyClock();

    explicit SensorSet(std::unique_ptr<Source> source, SetOptions options = {},
                       Clock clock = SteadyClock());

    // Reads the source when no reading is younger than the interval;
    // returns whether it read.
    bool Refresh();
    // Reads now, whatever the interval.
    void ReadNow();

    std::string_view Origin() const { return source_->Origin(); }
    std::string Summary() const { return source_->Summary(); }
    bool HasRead() const { return lastReadMs_.has_value(); }
    // Why the latest reading failed as a whole (Reading::failure); empty
    // when it succeeded. Its sensors keep their last values, marked late.
    const std::string &ReadFailure() const { return readFailure_; }
    // Whether any reading so far succeeded.
    bool HasGoodReading() const { return goodReading_; }
    std::optional<std::int64_t> LastReadMs() const { return lastReadMs_; }

    // Every sensor seen since the start (gone ones kept), in the order
    // first found; chips likewise.
    const std::vector<Sensor> &sensors() const { return sensors_; }
    const std::vector<Chip> &chips() const { return chips_; }
    const Sensor *Find(std::string_view key) const;
    const Chip *FindChip(std::string_view chipKey) const;

    // What happened since the last call, one line each: the source's
    // messages, the settings file's problems, chips found, gone and back,
    // sensors whose readings are impossible, intrusion latches found set
    // (SetOptions::tellLatched).
    std::vector<std::string> TakeMessages();

    // The settings file (none without a path).
    SettingsFile *settings() { return settings_ ? &*settings_ : nullptr; }
    // Sets one sensor's settings, saves the file and applies them at once.
    Result<void> SetUserSettings(const std::string &key, const UserSettings &settings);

private:
    void LoadSettingsIfChanged();
    void Apply(const Reading &reading, std::int64_t now);
    void ApplySettings(Sensor &sensor) const;
    void Say(std::string line) { messages_.push_back(std::move(line)); }

    std::unique_ptr<Source> source_;
    SetOptions options_;
    Clock clock_;
    std::optional<SettingsFile> settings_;
    bool settingsLoaded_ = false;
    std::optional<std::int64_t> lastReadMs_;
    std::string readFailure_;
    bool goodReading_ = false;
    std::vector<Sensor> sensors_;
    std::unordered_map<std::string, std::size_t> index_;  // sensors_ by key
    std::vector<Chip> chips_;
    std::vector<std::string> messages_;
};

}  // namespace corvane::sensors
