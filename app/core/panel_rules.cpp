#include "panel_rules.h"

#include <algorithm>

#include "evaluation.h"

namespace corvmon {
namespace {

// A setting in control units: the float32 value times the scale in single
// precision, rounded half to even, held within the int16 range.
std::int16_t ToControlUnits(float value, float scale) {
    const float product = value * scale;
    return RoundHalfEvenInt16(static_cast<double>(product));
}

std::int16_t ToVoltUnits(float volts) {
    return ToControlUnits(volts, static_cast<float>(kVoltScale));
}

// The same without the int16 limit, to tell whether a limit was moved.
std::int32_t ToVoltUnitsWide(float volts) {
    const float product = volts * static_cast<float>(kVoltScale);
    return RoundHalfEven(static_cast<double>(product));
}

float FromVoltUnits(std::int16_t units) {
    return static_cast<float>(static_cast<double>(units) / static_cast<double>(kVoltScale));
}

}  // namespace

VoltageRowPlan PlanVoltageRow(SettingsModel &model, int channel, const std::string &decimalPoint) {
    const auto ch = static_cast<std::size_t>(channel);
    VoltageRowPlan plan;
    plan.sliderMin = ToVoltUnits(model.current.VLoBound[ch]);
    plan.sliderMax = std::max(plan.sliderMin, ToVoltUnits(model.current.VHiBound[ch]));

    const std::int32_t storedLow = ToVoltUnitsWide(model.current.VLoLimit[ch]);
    const std::int32_t storedHigh = ToVoltUnitsWide(model.current.VHiLimit[ch]);
    plan.lowValue = static_cast<std::int16_t>(std::clamp<std::int32_t>(storedLow, plan.sliderMin, plan.sliderMax));
    plan.highValue =
        static_cast<std::int16_t>(std::clamp<std::int32_t>(storedHigh, plan.lowValue, plan.sliderMax));
    if (plan.lowValue != storedLow) model.current.VLoLimit[ch] = FromVoltUnits(plan.lowValue);
    if (plan.highValue != storedHigh) model.current.VHiLimit[ch] = FromVoltUnits(plan.highValue);

    // Each spin runs between its bound and the other limit, so the two
    // limits may meet but never cross.
    plan.lowBarMin = plan.sliderMin;
    plan.lowBarMax = plan.highValue;
    plan.highBarMin = plan.lowValue;
    plan.highBarMax = plan.sliderMax;

    plan.lowBoundText = FormatFixed(static_cast<double>(model.current.VLoBound[ch]), 2, decimalPoint);
    plan.highBoundText = FormatFixed(static_cast<double>(model.current.VHiBound[ch]), 2, decimalPoint);
    plan.lowLimitText = FormatFixed(plan.lowValue / static_cast<double>(kVoltScale), 2, decimalPoint);
    plan.highLimitText = FormatFixed(plan.highValue / static_cast<double>(kVoltScale), 2, decimalPoint);
    return plan;
}

std::int32_t FanLimitStep(float lowLimitRpm) {
    const std::int32_t rpm = RoundHalfEven(static_cast<double>(lowLimitRpm));
    return std::clamp(rpm / kFanStepRpm, std::int32_t{0}, kFanStepMax);
}

TemperatureRowPlan PlanTemperatureRow(SettingsModel &model, int channel,
                                      const std::string &decimalPoint, bool boundsFromLabels) {
    const auto ch = static_cast<std::size_t>(channel);
    TemperatureRowPlan plan;
    const auto scaleEnd = [boundsFromLabels](float bound) {
        if (boundsFromLabels) {
            if (const auto shown = ParseNumber(NumberText(bound))) bound = *shown;
        }
        return RoundHalfEvenInt16(static_cast<double>(bound));
    };
    plan.sliderMin = scaleEnd(model.current.TLoBound[ch]);
    plan.sliderMax = std::max(plan.sliderMin, scaleEnd(model.current.THiBound[ch]));

    const std::int32_t storedHigh = RoundHalfEven(static_cast<double>(model.current.THiLimit[ch]));
    plan.limitValue =
        static_cast<std::int16_t>(std::clamp<std::int32_t>(storedHigh, plan.sliderMin, plan.sliderMax));
    if (plan.limitValue != storedHigh) model.current.THiLimit[ch] = static_cast<float>(plan.limitValue);

    plan.selectionStart = RoundHalfEvenInt16(static_cast<double>(model.current.TLoBound[ch]));
    const float span = model.current.THiLimit[ch] - model.current.TLoLimit[ch];
    plan.selectionLength = RoundHalfEvenInt16(static_cast<double>(span));

    plan.highBoundText = NumberText(model.current.THiBound[ch]);
    plan.lowBoundText = FormatFixed(static_cast<double>(model.current.TLoLimit[ch]), 1, decimalPoint);
    plan.highLimitText = FormatFixed(static_cast<double>(model.current.THiLimit[ch]), 1, decimalPoint);
    plan.unitText = model.current.TempUnit;
    return plan;
}

bool ConvertTemps(SettingsModel &model, const std::string &fromUnit, const std::string &toUnit) {
    const bool toFahrenheit = fromUnit == "C" && toUnit == "F";
    const bool toCelsius = fromUnit == "F" && toUnit == "C";
    if (!toFahrenheit && !toCelsius) return false;
    const auto convert = [toFahrenheit](float &value) {
        const double x = value;
        const double converted = toFahrenheit ? x * 9.0 / 5.0 + 32.0 : (x - 32.0) * 5.0 / 9.0;
        value = static_cast<float>(converted);
    };
    for (std::size_t ch = 0; ch < static_cast<std::size_t>(kTempChannels); ++ch) {
        convert(model.current.THiLimit[ch]);
        convert(model.current.TLoLimit[ch]);
        convert(model.current.THiBound[ch]);
        convert(model.current.TLoBound[ch]);
    }
    model.current.TempUnit = toFahrenheit ? "F" : "C";
    return true;
}

bool ApplyUnitChoice(SettingsModel &model, bool celsiusChosen) {
    if (celsiusChosen) {
        if (model.current.TempUnit == "C") return false;
        ConvertTemps(model, "F", "C");
        return true;
    }
    if (model.current.TempUnit == "F") return false;
    model.current.TempUnit = "F";
    ConvertTemps(model, "C", "F");
    return true;
}

}  // namespace corvmon
