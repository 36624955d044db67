// When corvmon alerts a user whose window is hidden, and what it says.
//
// Offers: AlertRules, an observer of the panel model that turns each row's
// warnings into raise and clear edges and decides
//   - which edges reach the user (AlertSink::AlertRaised/AlertCleared,
//     shown as a desktop notification and told to the alarm command): at
//     most one raise per row per minute, so a reading flapping around its
//     limit cannot flood the desktop. A raise that comes too soon waits
//     until the row's minute is up and is dropped if its warning clears
//     first; a clear is told only for a raise that was;
//   - when the machine is powered off: a warning of a row the user picked
//     that stays raised for the chosen delay starts a countdown; it runs
//     out into AlertSink::PowerOffDue unless the warnings clear or the user
//     cancels it (those warnings then no longer count until they clear).
//     A reading the source could not take (RowState::Failed) never counts:
//     it ends the row's lasting fault, and the delay starts again at the
//     next reading that keeps the warning;
// on an injectable monotonic clock. AlertEvent carries a warning's text,
// reading and limit; TrayTip is the tray icon's tip.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "alert_preferences.h"
#include "panel_model.h"
#include "platform/clock.h"

namespace corvmon {

// One alert per row within this time.
inline constexpr std::uint64_t kAlertIntervalMs = 60'000;

// The name the program shows itself by beside its icon: the icon's tip
// without warnings, and the name its notifications and dialogs carry.
inline constexpr const char *kProgramName = "Zenthor";
inline constexpr const char *kTrayTip = kProgramName;

struct AlertEvent {
    std::int16_t slot = -1;    // the panel's warning slot; -1 for a sensor's warning
    int rowId = -1;            // PanelRow::id, or kSensorRowBase + the sensor's place in the set
    std::string sensorKey;     // the sensor's stable key; empty for the panel's rows
    bool raised = true;        // false: cleared
    std::string text;          // the warning's text, as the list shows it
    // For programs: "." as the decimal point whatever the locale.
    std::string value;         // the reading: "1.52", "72.0", "4500"; "0" for a stopped fan
    std::string limit;         // the limit the reading is (or was) beyond
    std::string unit;          // "V", "C" or "F", "rpm"
    // For people: as the row shows them, with the user's decimal separator.
    std::string shownReading;  // "1,52 V", "72,0 °C", "Off"
    std::string shownLimit;    // "1,60 V"
};

// What the rules ask of the program.
class AlertSink {
public:
    virtual ~AlertSink() = default;
    virtual void AlertRaised(const AlertEvent &event) = 0;
    // The warning of an AlertRaised has cleared (same slot, same limit,
    // the reading as it is now).
    virtual void AlertCleared(const AlertEvent &event) = 0;
    // A picked row's warning has lasted: the machine is powered off at
    // `deadlineMs` (the clock's time) unless the countdown ends first.
    // `reason` is the text of the warning that lasted.
    virtual void CountdownStarted(std::uint64_t deadlineMs, const std::string &reason) = 0;
    // The countdown ended without a power-off.
    virtual void CountdownEnded() = 0;
    // The countdown ran out, or the user chose to shut down now.
    virtual void PowerOffDue() = 0;
};

// What the window's alerts drive: the panel's rules (AlertRules) or the
// sensor set's (SensorAlertRules, sensor_alerts.h). Both tell the same
// AlertSink.
class AlertRuleSet {
public:
    virtual ~AlertRuleSet() = default;
    virtual void SetPreferences(const AlertPreferences &preferences) = 0;
    virtual const AlertPreferences &Preferences() const = 0;
    // Acts on the time: raises whose minute is up, the lasting warnings,
    // the countdown. Call it at NextDue() (and whenever convenient).
    virtual void Update() = 0;
    // When Update next has something to do (the clock's time); nothing
    // while nothing waits for the time.
    virtual std::optional<std::uint64_t> NextDue() const = 0;
    // The countdown's two buttons.
    virtual void CancelCountdown() = 0;
    virtual void ShutdownNow() = 0;
    virtual bool CountingDown() const = 0;
};

class AlertRules final : public PanelObserver, public AlertRuleSet {
public:
    // All must outlive the rules. Observe `panel` with AddObserver before
    // the panel is set up, so the set-up's warnings count too.
    AlertRules(const PanelModel &panel, const SettingsModel &settings, platform::Clock &clock, AlertSink &sink);

    void SetPreferences(const AlertPreferences &preferences) override;
    const AlertPreferences &Preferences() const override { return preferences_; }

    // PanelObserver: acts on the row's raised and cleared warnings.
    void RowChanged(const PanelRow &row, RowChange change) override;

    void Update() override;
    std::optional<std::uint64_t> NextDue() const override;
    void CancelCountdown() override;
    void ShutdownNow() override;
    bool CountingDown() const override { return countdownDeadline_.has_value(); }

private:
    struct SlotState {
        bool active = false;
        bool alerted = false;        // its raise was told; its clear will be
        std::optional<std::uint64_t> waitingSince;  // raised, not told yet
        AlertEvent raise;            // what was told
    };
    struct RowState {
        std::array<SlotState, 2> slotStates;  // the row's slot, its idle slot
        std::optional<std::uint64_t> lastAlert;
        std::optional<std::uint64_t> faultSince;  // some slot active, over readings taken, since
        bool acknowledged = false;  // cancelled or powered off for: not counted until it clears
    };

    void SlotEdge(const PanelRow &row, std::size_t which, bool active, std::uint64_t now);
    void Tell(const PanelRow &row, std::size_t which, std::uint64_t now);
    void DeliverWaiting(std::uint64_t now);
    bool Picked(int rowId) const;
    std::optional<std::uint64_t> LastingSince(const RowState &state) const;
    void CheckShutdown(std::uint64_t now);
    void AcknowledgeFaults();
    AlertEvent Describe(const PanelRow &row, std::int16_t slot) const;

    const PanelModel &panel_;
    const SettingsModel &settings_;
    platform::Clock &clock_;
    AlertSink &sink_;
    AlertPreferences preferences_;
    std::array<RowState, kPanelRows> rows_;
    std::optional<std::uint64_t> countdownDeadline_;
};

// The tray icon's tip: "Zenthor" without warnings, else the number of
// warnings and the newest one's text: "Zenthor — 2 warnings: CPU1 fan is
// not turning". The dash is UTF-8 unless `dash` gives it in another
// encoding (the warning's text is the settings file's, as it is).
std::string TrayTip(const WarningListModel &warnings, const std::string &dash = "\u2014");
std::string TrayTip(std::size_t count, const std::string &newest, const std::string &dash = "\u2014");

// One step of a lasting-warning countdown, shared by both rule sets: with
// `reason` the text of the warning that lasted (none: nothing lasts now),
// starts the countdown (CountdownStarted), ends it (CountdownEnded), or
// says it ran out (true: the caller powers off).
bool StepCountdown(std::optional<std::uint64_t> &deadline, const std::string *reason, std::uint64_t now,
                   int countdownSeconds, AlertSink &sink);

// The rows of the sensor set's warnings start here (above every panel row
// and warning slot), so a sensor's alarm command and notification are
// kept apart from the panel's.
inline constexpr int kSensorRowBase = 1000;

}  // namespace corvmon
