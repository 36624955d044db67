#include "sensor_alerts.h"

#include <algorithm>

#include "sensor_presentation.h"

namespace corvmon {

using corvane::sensors::Sensor;
using corvane::sensors::Side;
using corvane::sensors::State;

SensorAlertRules::SensorAlertRules(platform::Clock &clock, AlertSink &sink, Describe describe)
    : clock_(clock), sink_(sink), describe_(std::move(describe)) {}

void SensorAlertRules::SetPreferences(const AlertPreferences &preferences) {
    preferences_ = preferences;
    // A shutdown switched off, or sensors no longer picked, end a countdown.
    CheckShutdown(clock_.NowMilliseconds());
}

void SensorAlertRules::Observe(const std::vector<Sensor> &sensors) {
    const std::uint64_t now = clock_.NowMilliseconds();
    bool lastingChanged = false;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const Sensor &sensor = sensors[i];
        const bool warning = !sensor.hidden && sensor.state == State::Warning;
        auto found = states_.find(sensor.key);
        if (found == states_.end()) {
            if (!warning) continue;
            found = states_.emplace(sensor.key, SensorState{}).first;
        }
        SensorState &state = found->second;
        state.rowId = kSensorRowBase + static_cast<int>(i);
        if (warning) state.current = describe_(sensor, state.rowId);

        if (warning != state.active) {
            state.active = warning;
            if (warning) {
                if (state.lastAlert && now - *state.lastAlert < kAlertIntervalMs) {
                    state.waitingSince = now;  // told when the sensor's minute is up
                } else {
                    Tell(state, now);
                }
            } else {
                state.waitingSince.reset();
                if (state.alerted) {
                    state.alerted = false;
                    AlertEvent cleared = state.told;
                    cleared.raised = false;
                    // The reading as it is now ("" when there is none).
                    const AlertEvent current = describe_(sensor, state.rowId);
                    cleared.value = current.value;
                    cleared.shownReading = current.shownReading;
                    sink_.AlertCleared(cleared);
                }
            }
        }

        // The lasting warning: over readings that were taken. A late
        // reading does not count: the delay starts again at the next one.
        const auto before = state.warningSince;
        if (!warning) {
            state.warningSince.reset();
            state.acknowledged = false;
        } else if (sensor.late) {
            state.warningSince.reset();
        } else if (!state.warningSince) {
            state.warningSince = now;
        }
        lastingChanged = lastingChanged || state.warningSince != before;
    }
    if (lastingChanged) CheckShutdown(now);
}

void SensorAlertRules::Tell(SensorState &state, std::uint64_t now) {
    state.waitingSince.reset();
    state.alerted = true;
    state.told = state.current;
    state.lastAlert = now;
    sink_.AlertRaised(state.told);
}

bool SensorAlertRules::Picked(const std::string &key) const {
    const auto &picked = preferences_.shutdownSensors;
    return preferences_.shutdown && std::find(picked.begin(), picked.end(), key) != picked.end();
}

std::optional<std::uint64_t> SensorAlertRules::LastingAt(const SensorState &state) const {
    if (!state.warningSince || state.acknowledged) return std::nullopt;
    return *state.warningSince + static_cast<std::uint64_t>(preferences_.shutdownDelaySeconds) * 1000;
}

void SensorAlertRules::CheckShutdown(std::uint64_t now) {
    // The newest warning among the picked sensors whose warning has lasted.
    const std::string *reason = nullptr;
    std::uint64_t newest = 0;
    for (const auto &[key, state] : states_) {
        const auto lasting = LastingAt(state);
        if (!Picked(key) || !lasting || now < *lasting) continue;
        if (reason && *state.warningSince < newest) continue;
        newest = *state.warningSince;
        reason = &state.current.text;
    }
    if (StepCountdown(countdownDeadline_, reason, now, preferences_.countdownSeconds, sink_)) ShutdownNow();
}

void SensorAlertRules::AcknowledgeWarnings() {
    for (auto &[key, state] : states_) {
        if (state.active) state.acknowledged = true;
    }
    countdownDeadline_.reset();
}

void SensorAlertRules::CancelCountdown() {
    if (!countdownDeadline_) return;
    AcknowledgeWarnings();
    sink_.CountdownEnded();
}

void SensorAlertRules::ShutdownNow() {
    if (!countdownDeadline_) return;
    AcknowledgeWarnings();
    sink_.PowerOffDue();
}

void SensorAlertRules::Update() {
    const std::uint64_t now = clock_.NowMilliseconds();
    for (auto &[key, state] : states_) {
        if (state.waitingSince && !(state.lastAlert && now - *state.lastAlert < kAlertIntervalMs)) Tell(state, now);
    }
    CheckShutdown(now);
}

std::optional<std::uint64_t> SensorAlertRules::NextDue() const {
    std::optional<std::uint64_t> due;
    const auto consider = [&due](std::uint64_t t) {
        if (!due || t < *due) due = t;
    };
    for (const auto &[key, state] : states_) {
        if (state.waitingSince) consider(state.lastAlert.value_or(0) + kAlertIntervalMs);
        if (!countdownDeadline_ && Picked(key)) {
            if (const auto lasting = LastingAt(state)) consider(*lasting);
        }
    }
    if (countdownDeadline_) consider(*countdownDeadline_);
    return due;
}

AlertEvent SensorAlertEvent(const Sensor &sensor, int rowId, const std::string &text, TemperatureUnit unit,
                            const std::string &point) {
    AlertEvent event;
    event.slot = -1;
    event.rowId = rowId;
    event.sensorKey = sensor.key;
    event.text = text;
    event.unit = SensorUnitForPrograms(sensor.kind, unit);
    const auto programs = [&](double v) { return SensorNumber(sensor.kind, v, unit, "."); };
    if (sensor.value) {
        event.value = sensor.kind == Kind::Intrusion ? (*sensor.value >= 0.5 ? "1" : "0") : programs(*sensor.value);
        event.shownReading = SensorValueText(sensor.kind, sensor.value, unit, point);
    }
    const bool low = sensor.side == Side::Low;
    const std::optional<double> &limit = low ? sensor.thresholds.low : sensor.thresholds.high;
    if (sensor.kind == Kind::Intrusion) {
        event.limit = "0";
        event.shownLimit = "closed";
    } else if (limit) {
        event.limit = programs(*limit);
        event.shownLimit = SensorValueText(sensor.kind, limit, unit, point);
    }
    return event;
}

}  // namespace corvmon
