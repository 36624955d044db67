// Voltage readings and limits over one table of channels.
#include "voltage_channels.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "chip_access.h"
#include "chip_lock.h"

namespace chipmod {
namespace {

constexpr double kStep = 0.016;      // volts per converter step
constexpr double kReference = 3.6;   // reference of the negative-supply divider

// Single-precision constants, widened for the double-precision arithmetic.
constexpr double kUnit = static_cast<double>(1.0f);
constexpr double kScale5V = static_cast<double>(1.68f);
constexpr double kScale12VLimit = static_cast<double>(3.8f);
constexpr double kBetaN12Reading = static_cast<double>(0.89153045f);
constexpr double kBetaN12Limit = static_cast<double>(0.8055556f);
constexpr double kBetaN5 = static_cast<double>(0.6818182f);

constexpr VoltageFormula L = VoltageFormula::Linear;
constexpr VoltageFormula N = VoltageFormula::Negative;

// Indexed by Voltage. The +12 V and -12 V limits keep constants of their own
// (3.8 against the reading's 4, beta 0.8055556 against 0.89153045); the
// +5 V and standby readings scale by 84/50 and 12.6/7.5, which their limits
// carry as 1.68.
constexpr std::array<VoltageChannel, static_cast<std::size_t>(Voltage::Count)> kChannels{{
    // readings:          bank  reg   formula  factor            divisor
    /* VCorea       */ {0, 0x20, L, kUnit, 1.0},
    /* Vinr0        */ {0, 0x21, L, kUnit, 1.0},
    /* VinP3_3      */ {0, 0x22, L, kUnit, 1.0},
    /* VinP5        */ {0, 0x23, L, 84.0, 50.0},
    /* VinP12       */ {0, 0x24, L, 4.0, 1.0},
    /* VinN12       */ {0, 0x25, N, kBetaN12Reading, 1.0},
    /* VinN5        */ {0, 0x26, N, kBetaN5, 1.0},
    /* V5VSB        */ {5, 0x50, L, 12.6, 7.5},
    /* VBattery     */ {5, 0x51, L, kUnit, 1.0},
    // limits
    /* VCoreaHigh   */ {0, 0x2B, L, kUnit, 1.0},
    /* VCoreaLow    */ {0, 0x2C, L, kUnit, 1.0},
    /* Vinr0High    */ {0, 0x2D, L, kUnit, 1.0},
    /* Vinr0Low     */ {0, 0x2E, L, kUnit, 1.0},
    /* VinP3_3High  */ {0, 0x2F, L, kUnit, 1.0},
    /* VinP3_3Low   */ {0, 0x30, L, kUnit, 1.0},
    /* VinP5High    */ {0, 0x31, L, kScale5V, 1.0},
    /* VinP5Low     */ {0, 0x32, L, kScale5V, 1.0},
    /* VinP12High   */ {0, 0x33, L, kScale12VLimit, 1.0},
    /* VinP12Low    */ {0, 0x34, L, kScale12VLimit, 1.0},
    /* VinN12High   */ {0, 0x35, N, kBetaN12Limit, 1.0},
    /* VinN12Low    */ {0, 0x36, N, kBetaN12Limit, 1.0},
    /* VinN5High    */ {0, 0x37, N, kBetaN5, 1.0},
    /* VinN5Low     */ {0, 0x38, N, kBetaN5, 1.0},
    /* V5VSBHigh    */ {5, 0x54, L, kScale5V, 1.0},
    /* V5VSBLow     */ {5, 0x55, L, kScale5V, 1.0},
    /* VBatteryHigh */ {5, 0x56, L, kUnit, 1.0},
    /* VBatteryLow  */ {5, 0x57, L, kUnit, 1.0},
}};

}  // namespace

const VoltageChannel &ChannelOf(Voltage channel) noexcept {
    return kChannels[static_cast<std::size_t>(channel)];
}

float VoltsFromRaw(const VoltageChannel &channel, std::uint8_t raw) noexcept {
    const double measured = raw * kStep;
    if (channel.formula == VoltageFormula::Negative) {
        const double beta = channel.factor;
        return static_cast<float>((measured - kReference * beta) / (1.0 - beta));
    }
    return static_cast<float>(measured * channel.factor / channel.divisor);
}

std::uint8_t LowByteOfTruncated(float value) noexcept {
    if (!std::isfinite(value)) return 0;
    // fmod is exact, so this is the two's-complement low byte of any integer
    // a float can hold, without converting an out-of-range value to int.
    float low = std::fmod(std::trunc(value), 256.0f);
    if (low < 0.0f) low += 256.0f;
    return static_cast<std::uint8_t>(low);
}

std::uint8_t RawFromVolts(const VoltageChannel &channel, float volts) noexcept {
    double quotient;
    if (channel.formula == VoltageFormula::Negative) {
        const double beta = channel.factor;
        quotient = ((1.0 - beta) * volts + beta * kReference) / kStep;
    } else {
        quotient = volts / (channel.factor * kStep);
    }
    // Narrowing first: a quotient a hair below a whole number becomes it.
    return LowByteOfTruncated(static_cast<float>(quotient));
}

float ReadVoltage(Voltage reading) noexcept {
    const VoltageChannel &channel = ChannelOf(reading);
    const ChipSequence sequence;
    SelectBank(channel.bank);
    return VoltsFromRaw(channel, ReadChipRegister(channel.reg));
}

std::int32_t VoltageLimit(Voltage limit, char mode, float *volts) noexcept {
    if (volts == nullptr) return 0;
    const VoltageChannel &channel = ChannelOf(limit);
    const ChipSequence sequence;
    SelectBank(channel.bank);
    if (mode == 'r') {
        *volts = VoltsFromRaw(channel, ReadChipRegister(channel.reg));
    } else {
        WriteChipRegister(channel.reg, RawFromVolts(channel, *volts));
    }
    return 1;
}

}  // namespace chipmod
