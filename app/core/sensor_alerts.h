// When corvmon alerts a user about the sensor set's warnings: the same
// rules as the panel's (alert_rules.h), per sensor instead of per row.
//
//   - A shown sensor whose judgement turns to "warning" raises; one that
//     leaves it (back inside by its hysteresis, a fault, gone, hidden)
//     clears. At most one raise per sensor per minute
//     (kAlertIntervalMs): a raise that comes too soon waits until the
//     sensor's minute is up and is dropped when it clears first; a clear
//     is told only for a raise that was.
//   - A warning of a sensor the user picked (AlertPreferences::
//     shutdownSensors) that lasts the chosen delay over readings that were
//     taken starts a countdown; a late reading (its chip did not answer in
//     time) does not count, the delay starts again at the next one. The
//     countdown runs out into AlertSink::PowerOffDue unless the warnings
//     clear, the user cancels it or the shutdown is switched off;
//     cancelled or powered-off-for warnings count again only once they
//     have cleared.
//
// The judgement itself (limits, hold time, hysteresis) is the sensor
// set's; these rules only see its result after each reading. On an
// injectable monotonic clock.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alert_rules.h"
#include "reading_columns.h"
#include "sensor_set.h"

namespace corvmon {

class SensorAlertRules final : public AlertRuleSet {
public:
    // What a sensor's warning says, for the sink (text, reading and
    // limit); `rowId` is kSensorRowBase + the sensor's place in the set.
    using Describe = std::function<AlertEvent(const corvane::sensors::Sensor &sensor, int rowId)>;

    // All must outlive the rules.
    SensorAlertRules(platform::Clock &clock, AlertSink &sink, Describe describe);

    void SetPreferences(const AlertPreferences &preferences) override;
    const AlertPreferences &Preferences() const override { return preferences_; }

    // After each reading of the set: acts on the raised and cleared
    // warnings and the lasting ones.
    void Observe(const std::vector<corvane::sensors::Sensor> &sensors);

    void Update() override;
    std::optional<std::uint64_t> NextDue() const override;
    void CancelCountdown() override;
    void ShutdownNow() override;
    bool CountingDown() const override { return countdownDeadline_.has_value(); }

private:
    struct SensorState {
        int rowId = -1;
        bool active = false;
        bool alerted = false;                        // its raise was told; its clear will be
        std::optional<std::uint64_t> waitingSince;   // raised, not told yet
        std::optional<std::uint64_t> lastAlert;
        std::optional<std::uint64_t> warningSince;   // warning, over readings taken, since
        bool acknowledged = false;                   // cancelled or powered off for
        AlertEvent current;                          // what its warning says now
        AlertEvent told;                             // what its raise said
    };

    void Tell(SensorState &state, std::uint64_t now);
    bool Picked(const std::string &key) const;
    std::optional<std::uint64_t> LastingAt(const SensorState &state) const;
    void CheckShutdown(std::uint64_t now);
    void AcknowledgeWarnings();

    platform::Clock &clock_;
    AlertSink &sink_;
    Describe describe_;
    AlertPreferences preferences_;
    std::map<std::string, SensorState> states_;  // by key
    std::optional<std::uint64_t> countdownDeadline_;
};

// The event of a sensor's warning: its text as the warning list shows it,
// the reading and the limit it is beyond for programs ("." as the point)
// and for people (the user's separator, with the unit).
AlertEvent SensorAlertEvent(const corvane::sensors::Sensor &sensor, int rowId, const std::string &text,
                            TemperatureUnit unit, const std::string &point);

}  // namespace corvmon
