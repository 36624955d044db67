#include "evaluation.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvmon {

std::int32_t RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    const double lower = std::floor(x);
    const double diff = x - lower;  // exact for doubles in the int32 range
    double result = lower;
    if (diff > 0.5) {
        result = lower + 1.0;
    } else if (diff == 0.5) {
        // A tie: go to the even neighbour.
        result = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    }
    return static_cast<std::int32_t>(result);
}

std::int16_t ClampInt16(std::int64_t x) {
    if (x > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
    if (x < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(x);
}

std::int16_t RoundHalfEvenInt16(double x) { return ClampInt16(RoundHalfEven(x)); }

std::string FormatFixed(double value, int decimals, const std::string &decimalPoint) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    if (decimals < 0) decimals = 0;
    // The exact decimal expansion of the binary value, far past the digit
    // that decides the rounding. std::to_chars never consults the C
    // library's locale, so the point is always '.' here, whatever locale the
    // toolkit set from the environment.
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 80);
    if (error != std::errc{}) return "NaN";
    std::string text(buffer, end);
    const std::size_t point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1, static_cast<std::size_t>(decimals));
    const char decider = text[point + 1 + static_cast<std::size_t>(decimals)];
    if (decider >= '5') {
        // Round the magnitude up: a half goes away from zero.
        std::size_t k = digits.size();
        while (k > 0) {
            --k;
            if (digits[k] == '9') {
                digits[k] = '0';
            } else {
                ++digits[k];
                break;
            }
            if (k == 0) digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t integerDigits = digits.size() - static_cast<std::size_t>(decimals);
    std::string result = digits.substr(0, integerDigits);
    if (decimals > 0) result += decimalPoint + digits.substr(integerDigits);
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) result.insert(result.begin(), '-');
    return result;
}

VoltageVerdict EvaluateVoltage(float volts, bool processorRow, std::int32_t selectionStart,
                               std::int32_t selectionLength, const std::string &decimalPoint) {
    VoltageVerdict verdict;
    if (processorRow && volts < kProcessorPresentVolts) {
        verdict.absent = true;
        verdict.text = kNotAvailableText;
        verdict.red = true;
        return verdict;
    }
    // Single-precision product, as the reading and the scale are float32
    // and int16; then rounded half to even.
    const float scaled = volts * static_cast<float>(kVoltScale);
    verdict.position = RoundHalfEven(static_cast<double>(scaled));
    verdict.text = FormatFixed(static_cast<double>(volts), 2, decimalPoint);
    const std::int64_t low = selectionStart;
    const std::int64_t high = low + selectionLength;
    const bool out = verdict.position > high || verdict.position < low;
    verdict.red = out;
    verdict.warning = out ? WarningAction::Raise : WarningAction::Clear;
    return verdict;
}

FanVerdict EvaluateFan(std::int32_t rpm, float lowLimitRpm) {
    FanVerdict verdict;
    verdict.text = std::to_string(rpm);
    std::int32_t compared = rpm;
    if (compared / kFanStepRpm > kFanStepMax) compared = kFanCompareCap;
    const std::int32_t steps = compared / kFanStepRpm;  // truncates toward zero
    verdict.bar = steps < 0 ? 0 : steps;
    if (compared == 0 || compared == -1) {
        // A stopped fan ("Low" reads 0, "Off" reads -1) is below any limit
        // above 0: it raises the row's warning like a slow fan would. With
        // no limit set the warning is left as it is.
        verdict.text = compared == 0 ? kFanLowText : kFanOffText;
        verdict.red = true;
        if (lowLimitRpm > 0.0f) verdict.warning = WarningAction::Raise;
        return verdict;
    }
    const bool slow = static_cast<double>(lowLimitRpm) > static_cast<double>(compared);
    verdict.red = slow;
    verdict.warning = slow ? WarningAction::Raise : WarningAction::Clear;
    return verdict;
}

TemperatureVerdict EvaluateTemperature(float celsius, float fahrenheit, const std::string &unit,
                                       std::int32_t selectionStart, std::int32_t selectionLength,
                                       const std::string &decimalPoint) {
    TemperatureVerdict verdict;
    const float reading = unit == "C" ? celsius : fahrenheit;
    verdict.value = RoundHalfEvenInt16(static_cast<double>(reading));
    verdict.text = FormatFixed(static_cast<double>(verdict.value), 1, decimalPoint);
    const std::int64_t high = static_cast<std::int64_t>(selectionStart) + selectionLength;
    const bool over = verdict.value > high;
    verdict.red = over;
    verdict.warning = over ? WarningAction::Raise : WarningAction::Clear;
    return verdict;
}

}  // namespace corvmon
