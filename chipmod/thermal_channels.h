// The chip's three temperature sensors and three fan-speed counters.
//
// Temperatures are whole degrees Celsius in a two's-complement byte
// (-128..127); the processor sensor (bank 1) and the third sensor (bank 2)
// keep a second register that adds half a degree when it is not 0, so the
// pair holds the chip's 9-bit value (0xFF and 0x80 are -0.5 degrees). Every reported temperature fills a
// Celsius and a Fahrenheit float. Fan speeds come from a count register and
// a divisor of 2^bits: rpm = 1350000 / (divisor * count).
#pragma once

#include <cstdint>
#include <optional>

namespace chipmod {

enum class Sensor : std::uint8_t { SYS, CPU, THR };
enum class Fan : std::uint8_t { CPU, CHA, PWR };
enum class Bound : std::uint8_t { High, Low };

// ---- conversions (pure) ---------------------------------------------------
// Celsius * 9 / 5 + 32 in double precision, narrowed.
float FahrenheitFromCelsius(float celsius) noexcept;
// The Celsius value a limit write takes for a unit letter: 'C' the Celsius
// float, 'F' the Fahrenheit float converted; nothing for any other letter.
std::optional<float> LimitCelsius(char unit, float celsius, float fahrenheit) noexcept;
// A limit of a half-degree sensor taken down to the half degree, as the
// register pair holds it: the whole-degree byte (the low 8 bits of the
// value rounded down, so -5.5 stores -6) and the half-degree byte (0x80 when
// the value lies at least one half above that, else 0). For values of 0 and
// more the whole byte is the value truncated. 0 and 0 for NaN and infinities.
std::uint8_t WholeDegreeByte(float celsius) noexcept;
std::uint8_t HalfDegreeByte(float celsius) noexcept;
// The divisor (1, 2, 4 or 8) a fan's bits in its divisor register select.
std::uint32_t FanDivisor(Fan fan, std::uint8_t divisorRegister) noexcept;

// ---- hardware operations ------------------------------------------------
// All of these return 0 without touching the hardware or memory when a
// pointer they would write through is null.

// Fills both floats; 1.
std::int32_t ReadTemperature(Sensor sensor, float *celsius, float *fahrenheit) noexcept;

// Mode 'r' fills both floats from the limit whatever the unit. For CPU and
// THR every other mode writes; for SYS 'w' writes and any other letter is
// refused (0, no port access). A write with a unit other than 'C' or 'F'
// writes nothing and answers 0.
std::int32_t TemperatureLimit(Sensor sensor, Bound bound, char mode, char unit, float *celsius,
                              float *fahrenheit) noexcept;

// rpm; -1 for a count of 255 (stopped or too slow); 0 when the count or the
// whole divisor register reads 0.
std::int32_t ReadFanSpeed(Fan fan) noexcept;

// Mode 'r': *rpm = the low limit in rpm and 1, or 0 when the limit register
// or the divisor register reads 0 (the processor fan zeroes *rpm first, the
// other two leave it). Any other mode stores 1350000 / (divisor * *rpm),
// low 8 bits; a speed of 0 or less is refused (0, nothing written).
std::int32_t FanLowLimit(Fan fan, char mode, std::int32_t *rpm) noexcept;

}  // namespace chipmod
