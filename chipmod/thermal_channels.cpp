// Temperature and fan channels over small register tables.
#include "thermal_channels.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "chip_access.h"
#include "chip_lock.h"
#include "voltage_channels.h"

namespace chipmod {
namespace {

constexpr std::int64_t kFanClock = chip::kFanClock;

// Whether a limit read that finds no speed clears *rpm (the processor fan's).
constexpr std::array<bool, 3> kZeroOnFailedRead{true, false, false};

const chip::TemperatureInput &RegistersOf(Sensor sensor) {
    return chip::kTemperatureInputs[static_cast<std::size_t>(sensor)];
}
const chip::FanInput &RegistersOf(Fan fan) { return chip::kFanInputs[static_cast<std::size_t>(fan)]; }

void Report(float celsius, float *celsiusOut, float *fahrenheitOut) {
    *celsiusOut = celsius;
    *fahrenheitOut = FahrenheitFromCelsius(celsius);
}

// Whole degrees from one register, a two's-complement byte as the chip
// keeps it, plus one half when the register after it is not 0 (any nonzero
// value, not only bit 7).
void ReadSensorRegister(const chip::TemperatureInput &sensor, std::uint8_t reg, float *celsius,
                        float *fahrenheit) {
    float value = static_cast<std::int8_t>(ReadChipRegister(reg));
    if (sensor.halfDegrees && ReadChipRegister(static_cast<std::uint8_t>(reg + 1)) != 0) {
        value += 0.5f;
    }
    Report(value, celsius, fahrenheit);
}

void WriteSensorLimit(const chip::TemperatureInput &sensor, std::uint8_t reg, float celsius) {
    if (!sensor.halfDegrees) {
        WriteChipRegister(reg, LowByteOfTruncated(celsius));
        return;
    }
    WriteChipRegister(reg, WholeDegreeByte(celsius));
    WriteChipRegister(static_cast<std::uint8_t>(reg + 1), HalfDegreeByte(celsius));
}

}  // namespace

float FahrenheitFromCelsius(float celsius) noexcept {
    return static_cast<float>(static_cast<double>(celsius) * static_cast<double>(9.0f) /
                                  static_cast<double>(5.0f) +
                              static_cast<double>(32.0f));
}

std::optional<float> LimitCelsius(char unit, float celsius, float fahrenheit) noexcept {
    if (unit == 'C') return celsius;
    if (unit == 'F') {
        return static_cast<float>((static_cast<double>(fahrenheit) - 32.0) * 5.0 / 9.0);
    }
    return std::nullopt;
}

std::uint8_t WholeDegreeByte(float celsius) noexcept {
    // floor and trunc agree from 0 up; below 0 the pair counts down from
    // the next lower whole degree (-5.5 is -6 and a half).
    return LowByteOfTruncated(std::floor(celsius));
}

std::uint8_t HalfDegreeByte(float celsius) noexcept {
    if (!std::isfinite(celsius)) return 0;
    const float fraction = celsius - std::floor(celsius);
    return fraction >= 0.5f ? chip::kHalfDegreeSet : 0;
}

std::uint32_t FanDivisor(Fan fan, std::uint8_t divisorRegister) noexcept {
    return 1u << ((divisorRegister >> RegistersOf(fan).divisorShift) & 0x3u);
}

std::int32_t ReadTemperature(Sensor sensor, float *celsius, float *fahrenheit) noexcept {
    if (celsius == nullptr || fahrenheit == nullptr) return 0;
    const chip::TemperatureInput &registers = RegistersOf(sensor);
    const ChipSequence sequence;
    SelectBank(registers.reading.bank);
    ReadSensorRegister(registers, registers.reading.index, celsius, fahrenheit);
    return 1;
}

std::int32_t TemperatureLimit(Sensor sensor, Bound bound, char mode, char unit, float *celsius,
                              float *fahrenheit) noexcept {
    if (celsius == nullptr || fahrenheit == nullptr) return 0;
    const chip::TemperatureInput &registers = RegistersOf(sensor);
    const chip::Register limit = bound == Bound::High ? registers.high : registers.low;
    const std::uint8_t reg = limit.index;
    // The whole-degree sensor knows only 'r' and 'w'; anything else is a
    // caller's slip and is refused before the chip is touched.
    if (!registers.halfDegrees && mode != 'r' && mode != 'w') return 0;

    const ChipSequence sequence;
    SelectBank(limit.bank);
    if (mode == 'r') {
        ReadSensorRegister(registers, reg, celsius, fahrenheit);
        return 1;
    }
    const std::optional<float> value = LimitCelsius(unit, *celsius, *fahrenheit);
    if (!value) return 0;
    WriteSensorLimit(registers, reg, *value);
    return 1;
}

std::int32_t ReadFanSpeed(Fan fan) noexcept {
    const chip::FanInput &registers = RegistersOf(fan);
    const ChipSequence sequence;
    SelectBank(chip::kFanBank);
    const std::uint8_t count = ReadChipRegister(registers.count);
    const std::uint8_t divisorRegister = ReadChipRegister(registers.divisorRegister);
    if (count == chip::kFanStoppedCount) return -1;
    if (count == 0 || divisorRegister == 0) return 0;
    return static_cast<std::int32_t>(kFanClock / (FanDivisor(fan, divisorRegister) * count));
}

std::int32_t FanLowLimit(Fan fan, char mode, std::int32_t *rpm) noexcept {
    if (rpm == nullptr) return 0;
    const chip::FanInput &registers = RegistersOf(fan);
    const ChipSequence sequence;
    SelectBank(chip::kFanBank);
    const std::uint8_t limit = ReadChipRegister(registers.lowLimit);
    const std::uint8_t divisorRegister = ReadChipRegister(registers.divisorRegister);
    const std::int64_t divisor = FanDivisor(fan, divisorRegister);

    if (mode == 'r') {
        if (kZeroOnFailedRead[static_cast<std::size_t>(fan)]) *rpm = 0;
        if (limit == 0 || divisorRegister == 0) return 0;
        *rpm = static_cast<std::int32_t>(kFanClock / (divisor * limit));
        return 1;
    }
    // No count exists for a speed of 0 or less.
    if (*rpm <= 0) return 0;
    const std::int64_t count = kFanClock / (divisor * *rpm);
    SelectBank(chip::kFanBank);
    WriteChipRegister(registers.lowLimit, static_cast<std::uint32_t>(count & 0xFF));
    return 1;
}

}  // namespace chipmod
