// The rules by which corvmon judges one reading of one panel row.
//
// Offers: RoundHalfEven (nearest integer, halves to the even neighbour,
// saturating), the number patterns "0.00" and "0.0" with the user's decimal
// separator (FormatFixed), and one function per kind of row that turns a
// reading and the row's limit band into what the row shows: the position,
// the status text, red or green, and whether the row's warning is raised,
// cleared or left alone.
//
// Plain C++ standard library only: no window toolkit. The window applies
// the verdicts to its controls and the warning list.
#pragma once

#include <cstdint>
#include <string>

namespace corvmon {

// Voltage control units per volt (hundredths of a volt).
inline constexpr std::int16_t kVoltScale = 100;
// A processor whose core voltage reads below this is taken as absent.
inline constexpr float kProcessorPresentVolts = 0.8f;
// Fan bars and fan limit controls count in steps of 32 rpm, 0 to 255 steps.
inline constexpr std::int32_t kFanStepRpm = 32;
inline constexpr std::int32_t kFanStepMax = 255;
// The largest speed the fan comparison uses (255 steps of 32 rpm).
inline constexpr std::int32_t kFanCompareCap = kFanStepMax * kFanStepRpm;  // 8160

inline constexpr const char *kNotAvailableText = "N/A";
inline constexpr const char *kFanLowText = "Low";
inline constexpr const char *kFanOffText = "Off";
// A reading the source could not take (any kind of row).
inline constexpr const char *kFailedText = "Err";

// Nearest integer, halves to the even neighbour (1.5 -> 2, 2.5 -> 2,
// -0.5 -> 0). Values beyond the int32 range saturate; NaN gives 0.
std::int32_t RoundHalfEven(double x);
// The same, saturating at the int16 range (the width of the panel's
// control values).
std::int16_t RoundHalfEvenInt16(double x);
// Saturates a wide integer into the int16 range.
std::int16_t ClampInt16(std::int64_t x);

// The number pattern "0.00" (decimals = 2) or "0.0" (decimals = 1): at
// least one integer digit, exactly `decimals` decimals, a leading "-" for a
// negative value, `decimalPoint` as the separator. The value is rounded at
// the last decimal, a half away from zero, on the exact binary value (so
// 1.375 gives "1.38" and 0.125 gives "0.13"). A value that rounds to zero
// is written without a sign.
std::string FormatFixed(double value, int decimals, const std::string &decimalPoint);

// What a row's status label and warning do after one reading.
enum class WarningAction : std::uint8_t { Leave, Raise, Clear };

struct RowVerdict {
    std::string text;    // the status label's text
    bool red = false;    // red (&H000000FF) or green (&H0000FF00)
    WarningAction warning = WarningAction::Leave;
};

// One voltage row. `selectionStart`/`selectionLength` are the slider's
// limit band in hundredths of a volt.
struct VoltageVerdict : RowVerdict {
    bool absent = false;         // processor rows only: "N/A", the slider keeps its position
    std::int32_t position = 0;   // the reading x VoltScale, rounded (when not absent)
};
// processorRow: the "N/A" rule applies (a reading below 0.8 V, compared as
// float32, is an absent processor). The reading is scaled in single
// precision and rounded half to even; it is out of limits when the position
// lies strictly above the band's end or strictly below its start.
VoltageVerdict EvaluateVoltage(float volts, bool processorRow, std::int32_t selectionStart,
                               std::int32_t selectionLength, const std::string &decimalPoint);

// One fan row (an active row; not-turning rows are the set-up's business).
struct FanVerdict : RowVerdict {
    std::int32_t bar = 0;  // the progress bar's value, 0..255
};
// The text is the true speed as a plain integer; a speed of 8192 rpm or
// more is compared as 8160. 0 reads "Low" and -1 "Off", both red; a fan
// that stopped is below its limit, so either raises the warning when
// `lowLimitRpm` is above 0 (and leaves it alone otherwise). Any other speed
// strictly below `lowLimitRpm` raises the warning; at or above it clears it.
FanVerdict EvaluateFan(std::int32_t rpm, float lowLimitRpm);

// One temperature row.
struct TemperatureVerdict : RowVerdict {
    std::int16_t value = 0;  // the slider position, whole degrees of the unit
};
// Takes Celsius when `unit` is exactly "C", Fahrenheit otherwise, rounds it
// half to even and shows it with "0.0". Over the limit when strictly above
// the band's end; there is no low limit.
TemperatureVerdict EvaluateTemperature(float celsius, float fahrenheit, const std::string &unit,
                                       std::int32_t selectionStart, std::int32_t selectionLength,
                                       const std::string &decimalPoint);

}  // namespace corvmon
