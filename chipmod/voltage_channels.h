// The chip's voltage inputs: nine readings and eighteen limit registers,
// described by one table of channels and converted by two formulas.
//
// The converter has 16 mV per step. Positive inputs are scaled linearly;
// the two negative supplies sit on a divider against a 3.6 V reference, so
// their formula is (r * 0.016 - 3.6 * beta) / (1 - beta). Every constant
// is a single-precision value, every evaluation runs in double precision in
// the order written, and the result crosses the interface as a float.
#pragma once

#include <cstdint>

#include "catalog/chip_registers.h"

namespace chipmod {

// A reading or limit register with its formula (catalog::chip::Scale):
// linear r * 0.016 * factor / divisor, or negative
// (r * 0.016 - 3.6 * factor) / (1 - factor), factor = beta.
struct VoltageChannel {
    catalog::chip::Register at;
    catalog::chip::Scale scale;
};

// One row per channel, in this order: the readings of the chip's inputs
// in0..in8, then each one's high and low limit.
enum class Voltage : std::uint8_t {
    // readings
    VCorea, Vinr0, VinP3_3, VinP5, VinP12, VinN12, VinN5, V5VSB, VBattery,
    // limits
    VCoreaHigh, VCoreaLow, Vinr0High, Vinr0Low, VinP3_3High, VinP3_3Low,
    VinP5High, VinP5Low, VinP12High, VinP12Low, VinN12High, VinN12Low,
    VinN5High, VinN5Low, V5VSBHigh, V5VSBLow, VBatteryHigh, VBatteryLow,
    Count
};

const VoltageChannel &ChannelOf(Voltage channel) noexcept;

// The reading and the limits of the chip's input in0..in8.
constexpr Voltage VoltageReading(int input) { return static_cast<Voltage>(input); }
constexpr Voltage VoltageHighLimit(int input) {
    return static_cast<Voltage>(static_cast<int>(Voltage::VCoreaHigh) + 2 * input);
}
constexpr Voltage VoltageLowLimit(int input) {
    return static_cast<Voltage>(static_cast<int>(Voltage::VCoreaLow) + 2 * input);
}

// ---- conversions (pure) ---------------------------------------------------
// Volts for a raw register value on a channel.
float VoltsFromRaw(const VoltageChannel &channel, std::uint8_t raw) noexcept;
// The byte a limit write stores for a value: the quotient narrowed to float,
// truncated toward zero, and its low 8 bits (no clamping, no rounding).
std::uint8_t RawFromVolts(const VoltageChannel &channel, float volts) noexcept;

// The low 8 bits of an integer-valued float, as a two's-complement integer
// would hold them; 0 for NaN and infinities. Shared by every limit write.
std::uint8_t LowByteOfTruncated(float value) noexcept;

// ---- hardware operations ------------------------------------------------
// Selects the channel's bank and reads it: the voltage in volts.
float ReadVoltage(Voltage reading) noexcept;

// A limit call: mode 'r' reads the limit register into *volts; every other
// letter converts *volts and stores it. Always 1 (0 only for a null
// pointer, which touches nothing).
std::int32_t VoltageLimit(Voltage limit, char mode, float *volts) noexcept;

}  // namespace chipmod
