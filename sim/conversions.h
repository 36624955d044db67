// From the board's physical state to the chip's register bytes: the inverse
// of the chip module's reading conversions, rounded to the nearest step and
// clamped to the register's range as the converter would.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "catalog/chip_registers.h"

namespace sim {

namespace chip = catalog::chip;

inline constexpr double kStep = chip::kVoltsPerStep;
inline constexpr std::uint8_t kFanStopped = chip::kFanStoppedCount;

inline std::uint8_t ClampByte(double raw) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(raw), 0L, 255L));
}

// volts = r * 0.016 * scale
inline std::uint8_t VoltsToLinear(double volts, double scale) {
    return ClampByte(volts / (kStep * scale));
}
inline double LinearToVolts(std::uint8_t raw, double scale) { return raw * kStep * scale; }

// volts = (r * 0.016 - 3.6 * beta) / (1 - beta)
inline std::uint8_t VoltsToNegative(double volts, float beta) {
    const double b = beta;
    return ClampByte(((1.0 - b) * volts + b * chip::kReference) / kStep);
}
inline double NegativeToVolts(std::uint8_t raw, float beta) {
    const double b = beta;
    return (raw * kStep - chip::kReference * b) / (1.0 - b);
}

// A formula of the chip's register map: the linear scale (factor / divisor)
// or the negative inputs' beta.
inline double LinearScale(const chip::Scale &scale) { return scale.factor / scale.divisor; }
inline float Beta(const chip::Scale &scale) { return static_cast<float>(scale.factor); }
inline bool IsNegative(const chip::Scale &scale) { return scale.formula == chip::Formula::Negative; }

// The register byte for volts at the board under a formula.
inline std::uint8_t VoltsToRaw(double volts, const chip::Scale &scale) {
    return IsNegative(scale) ? VoltsToNegative(volts, Beta(scale))
                             : VoltsToLinear(volts, LinearScale(scale));
}

// rpm = 1350000 / (divisor * count); 255 means stopped or too slow to count.
inline std::uint8_t RpmToCount(double rpm, int divisor) {
    if (rpm <= 0.0) return kFanStopped;
    const long count = std::lround(static_cast<double>(chip::kFanClock) / (rpm * divisor));
    if (count >= 255) return kFanStopped;
    return static_cast<std::uint8_t>(std::max(count, 1L));
}

// Temperatures are two's-complement bytes, -128..127 degrees (the 9-bit
// sensors add a half-degree byte: -128..127.5); the converter rounds down
// to its resolution and saturates at the ends.
inline std::uint8_t WholeDegrees(double celsius) {
    const double whole = std::clamp(std::floor(celsius), -128.0, 127.0);
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(whole));
}
inline double HalfDegrees(double celsius) {
    return std::clamp(std::floor(celsius * 2.0) / 2.0, -128.0, 127.5);
}
// The register pair of a 9-bit temperature from HalfDegrees' value.
inline std::uint8_t HalfDegreesHigh(double halfDegrees) { return WholeDegrees(halfDegrees); }
inline std::uint8_t HalfDegreesLow(double halfDegrees) {
    return halfDegrees - std::floor(halfDegrees) >= 0.5 ? 0x80 : 0x00;
}

}  // namespace sim
