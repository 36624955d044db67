// How the Sensors window shows one sensor of the sensor set, and what it
// takes from the user: the value in the user's unit (°C or °F, the panel's
// unit choice) with the user's decimal separator, the limits it is judged
// by (the kernel's where the user set none), its state mark, the texts of
// its warnings, and the checks of a new name and of typed limits.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reading_columns.h"
#include "sensor_set.h"

namespace corvmon {

using corvane::sensors::Kind;
using corvane::sensors::Sensor;

// The unit a value of the kind is shown in: "V", "RPM", "°C" or "°F", "W",
// "A", "J", "%RH"; empty for intrusion. UTF-8.
std::string SensorUnit(Kind kind, TemperatureUnit unit);
// For programs (the alarm command): "V", "C" or "F", "rpm", "W", "A", "J",
// "%RH", "".
std::string SensorUnitForPrograms(Kind kind, TemperatureUnit unit);

// A reading, a limit or a margin (hysteresis) from the set's unit (°C)
// into the unit shown and back; other kinds pass unchanged.
double ToShown(Kind kind, double value, TemperatureUnit unit);
double FromShown(Kind kind, double shown, TemperatureUnit unit);
double MarginToShown(Kind kind, double margin, TemperatureUnit unit);
double MarginFromShown(Kind kind, double shown, TemperatureUnit unit);

// Digits after the point the window shows: 3 for voltages and currents
// (a core voltage moves in millivolts), 1 for temperatures and humidity,
// 2 for power, 0 for fans, energy and intrusion.
int SensorDecimals(Kind kind);

// The number alone ("1,016") and with its unit ("1,016 V"); an intrusion
// sensor reads "closed" or "opened". Empty for no value.
std::string SensorNumber(Kind kind, double value, TemperatureUnit unit, const std::string &point);
std::string SensorValueText(Kind kind, const std::optional<double> &value, TemperatureUnit unit,
                            const std::string &point);

// The limits the sensor is judged by: "10.0 – 85.0 °C", "≥ 300 RPM",
// "≤ 80.0 °C (kernel)", "0.700 – 1.520 V (high: kernel)"; "none" when it
// has none; "opened" for an intrusion sensor.
std::string SensorLimitsText(const Sensor &sensor, TemperatureUnit unit, const std::string &point);
// Every limit the kernel reports: "min 0.700 V, max 1.520 V, crit 100.0 °C";
// "none" when it reports none.
std::string KernelLimitsText(Kind kind, const corvane::sensors::KernelLimits &limits, TemperatureUnit unit,
                             const std::string &point);

// The state mark of a line: hidden beats every state, then gone, fault,
// warning, latched (an intrusion latch set before the first reading: shown,
// never warned about).
enum class SensorMark { Normal, Warning, Fault, Hidden, Gone, Latched };
SensorMark MarkOf(const Sensor &sensor);
// "normal", "warning: high", "fault: <why>", "hidden", "gone",
// "latched: ..." (what it means and how it is cleared), with " (late)"
// while its chip did not answer in time.
std::string MarkText(const Sensor &sensor);
// The same without the why: "normal", "warning", "fault", "hidden",
// "gone", "latched before start", with " (late)" (the line's state column;
// MarkText is its tip).
std::string MarkWord(const Sensor &sensor);

// A name the user typed. Refused when it is empty or only blanks (the name
// stays); cut at a whole character to the longest name the settings file
// keeps (corvane::sensors::kMaxNameBytes), with a message saying so; line
// breaks and other control characters become blanks.
struct NameCheck {
    bool accepted = false;
    std::string name;     // what is kept, when accepted
    std::string message;  // why it was refused or cut; empty when taken as typed
};
NameCheck CheckSensorName(std::string_view typed);

// A number typed in the user's unit with the user's decimal separator (or
// "."); empty text is "none". False with `*error` when it is no number.
bool ParseShownNumber(std::string_view text, const std::string &point, std::optional<double> *value,
                      std::string *error);

// What the user typed in the per-sensor dialog, in the unit shown. The
// limits must be readings the sensor can give (the kind's possible range,
// in the unit shown) and low below high; hold 0 to an hour; hysteresis at
// least 0. Converted into the set's units, or an error naming the field.
struct TypedSettings {
    std::string low, high, hold, hysteresis;
};
corvane::Result<corvane::sensors::UserSettings> SettingsFromTyped(Kind kind, const TypedSettings &typed,
                                                                  corvane::sensors::UserSettings base,
                                                                  TemperatureUnit unit, const std::string &point);
// The user's own settings as the dialog shows them (empty fields for none).
TypedSettings TypedFromSettings(Kind kind, const corvane::sensors::UserSettings &settings, TemperatureUnit unit,
                                const std::string &point);

// The text of a sensor's warning in the warning list, the tray's tip and
// the notification: "<name> (<chip heading>) is above its limit of
// 85.0 °C", "... is below its limit of 300 RPM", "... has stopped", "the
// chassis was opened (<chip heading>)".
std::string SensorWarningText(const Sensor &sensor, const std::string &heading, TemperatureUnit unit,
                              const std::string &point);

}  // namespace corvmon
