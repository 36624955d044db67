// What the user asked the alerts to do: desktop notifications, an alarm
// command, and the orderly shutdown on a lasting fault.
//
// Offers: AlertPreferences (a plain struct whose defaults are the program's
// behaviour for a user who never opened the Preferences window:
// notifications on, no alarm command, no shutdown), the rows a shutdown
// may watch (AlertRows, by a stable key for the file and the panel row
// they stand for), and the conversion to and from the preference values
// (keys under "alerts/" and "shutdown/").
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "preferences.h"
#include "settings.h"

namespace corvmon {

struct AlertPreferences {
    bool notifications = true;
    // The alarm command as the user typed it (a program and its arguments,
    // split like a command line but never given to a shell); empty: none.
    std::string alarmCommand;
    bool alarmOnClear = false;  // run it again when the warning clears

    bool shutdown = false;
    std::vector<int> shutdownRows;  // PanelRow ids, in the order of AlertRows()
    // The sensor set's sensors whose lasting warning powers off, by stable
    // key, in the order the user picked them.
    std::vector<std::string> shutdownSensors;
    int shutdownDelaySeconds = 60;  // how long a warning lasts before the countdown
    int countdownSeconds = 30;

    bool operator==(const AlertPreferences &) const = default;
};

// The bounds the file's and the window's values are held to.
inline constexpr int kShutdownDelayMin = 5, kShutdownDelayMax = 3600;
inline constexpr int kCountdownMin = 5, kCountdownMax = 600;

// One sampled row of the panel, as the preferences name it.
struct AlertRow {
    const char *key;  // stored in the file: "cpu1-fan"
    int rowId;        // PanelRow::id
};
// Every sampled row in the window's reading order: the two processors'
// core voltage, temperature and fan, then the five system voltages.
std::span<const AlertRow> AlertRows();
// The row's name in the settings file ("CPU1 Fan"), or its key when the
// file gives none.
std::string AlertRowCaption(const SettingsModel &settings, const AlertRow &row);

// The keys are under "alerts/" and "shutdown/" ("shutdown/sensors": the
// sensors' keys separated by commas; a text that is no sensor key is
// passed over).
AlertPreferences ReadAlertPreferences(const PreferenceValues &values);
void WriteAlertPreferences(const AlertPreferences &preferences, PreferenceValues &values);

}  // namespace corvmon
