#include "sensor_set.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace corvane::sensors {

namespace {

std::string ValueText(Kind kind, double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    const std::string_view unit = UnitOf(kind);
    if (!unit.empty()) out.append(" ").append(unit);
    return out;
}

std::string Describe(const Sensor &sensor) {
    std::string text = sensor.key;
    if (!sensor.name.empty() && sensor.name != sensor.feature) text += " (" + sensor.name + ")";
    return text;
}

// What a latch found set at the start is, and how to be told of the next
// opening: the kernel's latch is cleared by writing 0 to its file.
std::string LatchedText(const Sensor &sensor, const ChipInfo &chip) {
    std::string text = Describe(sensor) +
                       ": the chassis-intrusion latch was already set at the first reading "
                       "(a CMOS reset or a power loss sets it, and it stays set where no case "
                       "switch is wired), so it is no warning; ";
    if (!chip.directory.empty() && !sensor.inputFile.empty()) {
        text += "to be told of the next opening, clear it as root: echo 0 > " + chip.directory + "/" +
                sensor.inputFile;
    } else {
        text += "to be told of the next opening, clear it at its chip (the sensor interface library's "
                "DRV_ResetChassis)";
    }
    return text;
}

}  // namespace

SensorSet::Clock SensorSet::SteadyClock() {
    return [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    };
}

SensorSet::SensorSet(std::unique_ptr<Source> source, SetOptions options, Clock clock)
    : source_(std::move(source)), options_(std::move(options)), clock_(std::move(clock)) {
    if (!options_.settingsPath.empty()) settings_.emplace(options_.settingsPath);
}

bool SensorSet::Refresh() {
    const std::int64_t now = clock_();
    if (lastReadMs_ && now - *lastReadMs_ < options_.intervalMs) return false;
    ReadNow();
    return true;
}

void SensorSet::ReadNow() {
    LoadSettingsIfChanged();
    const Reading reading = source_->Read();
    const std::int64_t now = clock_();
    for (const std::string &line : reading.messages) Say(line);
    readFailure_ = reading.failure;
    if (readFailure_.empty()) {
        Apply(reading, now);
        goodReading_ = true;
    } else {
        for (Sensor &sensor : sensors_) sensor.late = sensor.state != State::Gone;
    }
    lastReadMs_ = now;
}

void SensorSet::LoadSettingsIfChanged() {
    if (!settings_ || (settingsLoaded_ && !settings_->Changed())) return;
    const auto problems = settings_->Load();
    settingsLoaded_ = true;
    if (!problems) {
        Say(problems.error());
    } else {
        for (const std::string &line : *problems) Say(line);
    }
    for (Sensor &sensor : sensors_) ApplySettings(sensor);
}

void SensorSet::ApplySettings(Sensor &sensor) const {
    const UserSettings *user = settings_ ? settings_->Find(sensor.key) : nullptr;
    sensor.user = user != nullptr ? *user : UserSettings{};
    sensor.name = sensor.user.name ? *sensor.user.name : sensor.label;
    sensor.hidden = sensor.user.hidden;
    sensor.thresholds = ThresholdsFor(sensor.kind, sensor.kernel, sensor.user);
}

void SensorSet::Apply(const Reading &reading, std::int64_t now) {
    // Chips: found, back, gone.
    std::vector<std::size_t> chipOf(reading.chips.size());
    std::vector<bool> present(chips_.size(), false);
    for (std::size_t i = 0; i < reading.chips.size(); ++i) {
        const ChipInfo &info = reading.chips[i];
        auto it = std::find_if(chips_.begin(), chips_.end(),
                               [&](const Chip &c) { return c.info.key == info.key; });
        if (it == chips_.end()) {
            if (goodReading_) {
                Say("new chip " + info.name + " (" + info.key + ")" +
                    (info.directory.empty() ? "" : " at " + info.directory));
            }
            chips_.push_back(Chip{info, true});
            present.push_back(true);
            chipOf[i] = chips_.size() - 1;
            continue;
        }
        const auto index = static_cast<std::size_t>(it - chips_.begin());
        if (!it->present) {
            Say("chip " + info.name + " (" + info.key + ") is back at " + info.directory +
                ", with its sensors' settings");
        }
        it->info = info;
        it->present = true;
        present[index] = true;
        chipOf[i] = index;
    }
    for (std::size_t c = 0; c < chips_.size(); ++c) {
        if (present[c] || !chips_[c].present) continue;
        chips_[c].present = false;
        Say("chip " + chips_[c].info.name + " (" + chips_[c].info.key +
            ") is gone; its sensors keep their settings until it is back");
    }

    // Sensors (room for them all at the first reading: a Sensor is large).
    if (sensors_.empty()) sensors_.reserve(reading.sensors.size());
    std::vector<bool> seen(sensors_.size(), false);
    std::string key;
    for (const SensorSample &sample : reading.sensors) {
        if (sample.chip >= reading.chips.size()) continue;
        const Chip &chip = chips_[chipOf[sample.chip]];
        key.assign(chip.info.key).append("/").append(sample.feature);
        std::size_t at = 0;
        bool changed = false;  // what its thresholds and name are made of
        if (const auto found = index_.find(key); found != index_.end()) {
            at = found->second;
        } else {
            Sensor fresh;
            fresh.key = key;
            fresh.chipKey = chip.info.key;
            fresh.feature = sample.feature;
            sensors_.push_back(std::move(fresh));
            seen.push_back(false);
            at = sensors_.size() - 1;
            index_.emplace(key, at);
            changed = true;
        }
        seen[at] = true;
        Sensor &s = sensors_[at];
        const KernelLimits cleaned = CleanLimits(sample.kind, sample.limits);
        changed = changed || s.kind != sample.kind || s.label != sample.label || s.kernel != cleaned;
        s.kind = sample.kind;
        s.label = sample.label;
        s.kernel = cleaned;
        s.reported = sample.limits;
        s.inputFile = sample.inputFile;
        s.alarms = sample.alarms;
        s.alarmsKnown = sample.alarmsKnown;
        // The settings are applied when they are loaded, and here when
        // what they apply to changed.
        if (changed) ApplySettings(s);

        if (sample.status == ReadStatus::Late) {
            s.late = true;
            continue;
        }
        s.late = false;
        std::string fault;
        if (sample.status == ReadStatus::Failed) {
            fault = sample.failure;
        } else if (!IsPossible(sample.kind, sample.value)) {
            fault = "impossible reading " + ValueText(sample.kind, sample.value);
            if (s.state != State::Fault || s.fault != fault) {
                Say(Describe(s) + ": " + fault + ": a fault of the sensor, not a value");
            }
        } else if ((sample.alarms & kFaultFlag) != 0) {
            fault = "the chip reports a fault of the sensor";
            if (s.state != State::Fault || s.fault != fault) Say(Describe(s) + ": " + fault);
        }
        if (!fault.empty()) {
            s.judge.Fault();
            s.fault = std::move(fault);
            s.value.reset();
        } else {
            s.fault.clear();
            s.value = sample.value;
            s.readAtMs = now;
            s.lowest = s.lowest ? std::min(*s.lowest, sample.value) : sample.value;
            s.highest = s.highest ? std::max(*s.highest, sample.value) : sample.value;
            s.judge.Reading(now, s.kind, sample.value, s.thresholds);
        }
        s.state = s.judge.state();
        s.side = s.judge.side();
        if (s.state == State::Latched && !s.latchTold && !s.hidden && options_.tellLatched) {
            Say(LatchedText(s, chip.info));
            s.latchTold = true;
        }
    }
    // A sensor its chip no longer reports (the chip is gone, or the
    // feature was dropped) is gone.
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        if (seen[i]) continue;
        Sensor &s = sensors_[i];
        s.judge.Gone();
        s.state = State::Gone;
        s.side = Side::None;
        s.value.reset();
        s.late = false;
        s.fault.clear();
    }
}

const Sensor *SensorSet::Find(std::string_view key) const {
    for (const Sensor &sensor : sensors_) {
        if (sensor.key == key) return &sensor;
    }
    return nullptr;
}

const Chip *SensorSet::FindChip(std::string_view chipKey) const {
    for (const Chip &chip : chips_) {
        if (chip.info.key == chipKey) return &chip;
    }
    return nullptr;
}

std::vector<std::string> SensorSet::TakeMessages() {
    std::vector<std::string> out;
    out.swap(messages_);
    return out;
}

Result<void> SensorSet::SetUserSettings(const std::string &key, const UserSettings &settings) {
    if (!settings_) return Fail("no settings file is in use");
    std::string feature;
    if (!SplitSensorKey(key, nullptr, &feature)) return Fail("'" + key + "' is not a sensor key");
    if (Result<void> set = settings_->Set(key, *KindOfFeature(feature), settings); !set) return set;
    if (Result<void> saved = settings_->Save(); !saved) return saved;
    for (Sensor &sensor : sensors_) ApplySettings(sensor);
    return Ok();
}

}  // namespace corvane::sensors
