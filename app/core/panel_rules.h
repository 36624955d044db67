// The arithmetic of corvmon's panel rows, without the window.
//
// Offers: what each row's controls are set to when the rows are set up
// from the settings model (PlanVoltageRow, PlanFanLimit, PlanTemperatureRow),
// and ConvertTemps, which converts the current temperature settings between
// Celsius and Fahrenheit.
//
// Settings that would put a control outside its range (a limit outside its
// bounds, bounds the wrong way round, a value beyond the int16 range of the
// controls, a fan limit above 8160 rpm) are clamped into range here, and
// the clamped limit is written back into the model, so the controls and the
// settings keep moving together.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <cstdint>
#include <string>

#include "settings.h"

namespace corvmon {

// One voltage row, in hundredths of a volt.
struct VoltageRowPlan {
    std::int16_t sliderMin = 0, sliderMax = 0;  // the channel's scale bounds
    std::int16_t lowBarMin = 0, lowBarMax = 0;  // low-limit spin: lower bound .. high limit
    std::int16_t highBarMin = 0, highBarMax = 0;  // high-limit spin: low limit .. upper bound
    std::int16_t lowValue = 0, highValue = 0;   // the two limits
    // The slider's band: start = lowValue, length = highValue - lowValue;
    // its position starts at the band's start.
    std::string lowBoundText, highBoundText;  // VLoBound, VHiBound with "0.00"
    std::string lowLimitText, highLimitText;  // the limits / 100 with "0.00"
};
// Plans voltage channel `channel` and clamps its limits in `model` when
// they lie outside the bounds (or the low limit above the high one).
VoltageRowPlan PlanVoltageRow(SettingsModel &model, int channel, const std::string &decimalPoint);

// The low-limit up-down value (steps of 32 rpm, 0..255) for a turning fan:
// the stored limit rounded to a whole rpm, divided by 32 truncating, and
// clamped into 0..255.
std::int32_t FanLimitStep(float lowLimitRpm);

// One temperature row, in whole degrees of the current unit.
struct TemperatureRowPlan {
    std::int16_t sliderMin = 0, sliderMax = 0;  // the scale bounds rounded
    std::int16_t limitValue = 0;                // the high-limit up-down's value
    std::int32_t selectionStart = 0, selectionLength = 0;  // the band; position = start
    std::string highBoundText;   // THiBound as number text
    std::string lowBoundText;    // TLoLimit with "0.0"
    std::string highLimitText;   // THiLimit with "0.0"
    std::string unitText;        // TempUnit
};
// Plans temperature row `channel`. The slider's range is the two bounds
// rounded; with `boundsFromLabels` (the rebuild after a unit change) each
// bound is first written as number text and read back, as the bound labels
// show it. A high limit outside the scale is clamped into it and written
// back into `model`; bounds the wrong way round give a one-point scale.
TemperatureRowPlan PlanTemperatureRow(SettingsModel &model, int channel,
                                      const std::string &decimalPoint,
                                      bool boundsFromLabels = false);

// Converts every current temperature bound and limit (channels 0..2) from
// `fromUnit` to `toUnit` and sets TempUnit: only "C" -> "F"
// (x * 9 / 5 + 32) and "F" -> "C" ((x - 32) * 5 / 9), each computed in
// double from the float32 value and rounded once when stored. Any other
// pair changes nothing. Returns whether it converted. The defaults keep
// their own unit.
bool ConvertTemps(SettingsModel &model, const std::string &fromUnit, const std::string &toUnit);

// The unit command: "C" when Celsius is chosen, "F" for Fahrenheit.
// Returns false when the chosen unit is in force already (the dialog then
// just closes); otherwise converts as the command does (a stored unit other
// than "C" or "F" counts as the other one) and returns true.
bool ApplyUnitChoice(SettingsModel &model, bool celsiusChosen);

}  // namespace corvmon
