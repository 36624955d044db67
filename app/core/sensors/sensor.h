// What one sensor of the machine is: its kind and unit, the readings it can
// give at all, the limits the kernel reports for it, and the user's own
// settings. The rules here are pure functions; the sensor set applies them
// to every reading.
//
// Plain C++20 standard library: no window toolkit, no system call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::sensors {

// Every kind of input libsensors types.
enum class Kind : std::uint8_t { Voltage, Fan, Temperature, Power, Current, Energy, Humidity, Intrusion };

inline constexpr std::array<Kind, 8> kAllKinds{Kind::Voltage, Kind::Fan,    Kind::Temperature,
                                               Kind::Power,   Kind::Current, Kind::Energy,
                                               Kind::Humidity, Kind::Intrusion};

// "voltage", "fan", "temperature", "power", "current", "energy", "humidity",
// "intrusion".
std::string_view KindName(Kind kind);

// The unit a value of the kind is given in: "V", "RPM", "°C", "W", "A",
// "J", "%RH"; empty for intrusion (0: closed, 1: opened).
std::string_view UnitOf(Kind kind);

// The kind a sysfs feature name stands for, by its prefix: "in3" a voltage,
// "fan1", "temp2", "power1", "curr1", "energy1", "humidity1",
// "intrusion0"; none for anything else (a VID, "beep_enable", "pwm1").
std::optional<Kind> KindOfFeature(std::string_view feature);

// The readings a sensor of the kind can give at all. A reading outside
// (or not a finite number) is no measurement but a fault of the sensor:
// an open thermistor's -128 °C, a fan count's 1e12 rpm, a voltage of
// 1e305 V.
struct Range {
    double low = 0, high = 0;
};
Range PossibleRange(Kind kind);
bool IsPossible(Kind kind, double value);

// The limits the kernel reports for one sensor (unset ones absent).
struct KernelLimits {
    std::optional<double> min{}, max{}, lcrit{}, crit{}, maxHyst{}, critHyst{};
    bool operator==(const KernelLimits &) const = default;
};

// The alarm flags the kernel reports for one sensor.
enum AlarmFlag : unsigned {
    kAlarm = 1u << 0,       // <feature>_alarm
    kMinAlarm = 1u << 1,
    kMaxAlarm = 1u << 2,
    kLcritAlarm = 1u << 3,
    kCritAlarm = 1u << 4,
    kFaultFlag = 1u << 5,   // <feature>_fault: the chip says the sensor is broken
};

// The kernel's limits as a user means them. A limit that is no possible
// reading is dropped (a drive's -273.15 °C or 65261.85 °C "no limit"); a
// pair (min/max, lcrit/crit) whose low end is not below its high end is
// dropped whole: 0/0 is the chip's unset registers, 127/127 a firmware that
// left them, and no reading could lie inside either. A hysteresis is kept
// only where it lies below its limit by more than 0 and at most
// kMaxKernelHysteresis (a GPU's crit_hyst of -273.15 °C is none).
KernelLimits CleanLimits(Kind kind, const KernelLimits &raw);
inline constexpr double kMaxKernelHysteresis = 20.0;

// The user's settings of one sensor (sensors.conf). Unset fields take the
// defaults.
struct UserSettings {
    std::optional<std::string> name{};    // shown instead of the label
    bool hidden = false;                  // read but never shown or warned about
    std::optional<double> low{}, high{};  // the user's limits, in the kind's unit
    std::optional<double> holdSeconds{};  // how long a reading must stay outside
    std::optional<double> hysteresis{};   // how far back inside before a warning clears
    bool operator==(const UserSettings &) const = default;
};

// Bounds of the user's settings (the file's reader refuses what lies
// beyond them, with a message).
inline constexpr double kMaxHoldSeconds = 3600;
inline constexpr std::size_t kMaxNameBytes = 128;

// Whether `settings` can apply to a sensor of `kind`: limits that are
// possible readings, low below high, a hold time of 0..kMaxHoldSeconds, a
// hysteresis of at least 0 and less than the kind's whole span. Empty when
// they can; otherwise what is wrong, completing "sensor X: ...".
std::string CheckUserSettings(Kind kind, const UserSettings &settings);

// What a sensor is judged by: the user's limits where set, else the
// kernel's (max, or crit where there is no max; min, or lcrit), a hold
// time and a hysteresis.
//
// Defaults, and why:
// - hold 5 s (kDefaultHoldMs): five readings at the usual 1 s interval, so
//   a single spike (a processor's package temperature jumping for one
//   burst of load, one bad conversion of a slow ADC) never warns, while a
//   real fault still warns within seconds, long before a chip's own
//   critical protection would act. A stopped fan (0 rpm under a low limit)
//   and an opened chassis warn at once: neither is a spike.
// - hysteresis: the kernel's own (max - max_hyst, or crit - crit_hyst) where
//   the chip has one; else 2 °C for temperatures (two steps of the usual
//   1 °C sensor, more than its jitter), 1 % of the limit for voltages (one
//   or two ADC steps), 5 % of the limit for fans, power and current (their
//   readings wander a few percent at a steady state), 2 %RH for humidity.
//   It keeps a reading that dithers across its limit from raising and
//   clearing a warning at every reading.
// An intrusion sensor is beyond its limit while its latch reads 1; whether
// that warns is the judge's (judge.h: a latch set before the first reading
// does not).
struct Thresholds {
    std::optional<double> low{}, high{};
    double hysteresis = 0;
    std::int64_t holdMs = 0;
    bool operator==(const Thresholds &) const = default;
};
inline constexpr std::int64_t kDefaultHoldMs = 5000;

Thresholds ThresholdsFor(Kind kind, const KernelLimits &cleaned, const UserSettings &user);

// A reading or limit as text for machines: at most ten significant
// digits (more than any sensor resolves, so a compute line's
// 5.079999999999999 reads 5.08) in the shortest form, '.' whatever the
// locale; from 1e9 up (a meter's count) every digit the number has.
std::string ReadingText(double value);

// A temperature in degrees Fahrenheit; every other kind as it is.
double InFahrenheit(Kind kind, double value);

// A sensor's stable key: "<chip>/<feature>", e.g. "platform_coretemp_0/temp2".
std::string SensorKey(std::string_view chipKey, std::string_view feature);

// The chip and feature of a key; false when `key` is not of that form (a
// chip of [a-z0-9:_], a feature whose kind is known).
bool SplitSensorKey(std::string_view key, std::string *chip, std::string *feature);

}  // namespace corvane::sensors
