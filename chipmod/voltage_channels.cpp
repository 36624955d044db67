// Voltage readings and limits over one table of channels.
#include "voltage_channels.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "chip_access.h"
#include "chip_lock.h"

namespace chipmod {
namespace {

constexpr std::size_t kInputs = chip::kVoltageInputs.size();

// Indexed by Voltage: the readings of in0..in8, then each input's high and
// low limit, all from the chip's register map.
constexpr std::array<VoltageChannel, static_cast<std::size_t>(Voltage::Count)> kChannels = [] {
    std::array<VoltageChannel, static_cast<std::size_t>(Voltage::Count)> channels{};
    for (std::size_t i = 0; i < kInputs; ++i) {
        const chip::VoltageInput &input = chip::kVoltageInputs[i];
        const int n = static_cast<int>(i);
        channels[static_cast<std::size_t>(VoltageReading(n))] = {input.reading, input.scale};
        channels[static_cast<std::size_t>(VoltageHighLimit(n))] = {input.high, input.limitScale};
        channels[static_cast<std::size_t>(VoltageLowLimit(n))] = {input.low, input.limitScale};
    }
    return channels;
}();
static_assert(static_cast<std::size_t>(Voltage::Count) == 3 * kInputs);
static_assert(VoltageLowLimit(8) == Voltage::VBatteryLow);

}  // namespace

const VoltageChannel &ChannelOf(Voltage channel) noexcept {
    return kChannels[static_cast<std::size_t>(channel)];
}

float VoltsFromRaw(const VoltageChannel &channel, std::uint8_t raw) noexcept {
    const chip::Scale &scale = channel.scale;
    const double measured = raw * chip::kVoltsPerStep;
    if (scale.formula == chip::Formula::Negative) {
        const double beta = scale.factor;
        return static_cast<float>((measured - chip::kReference * beta) / (1.0 - beta));
    }
    return static_cast<float>(measured * scale.factor / scale.divisor);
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
    const chip::Scale &scale = channel.scale;
    double quotient;
    if (scale.formula == chip::Formula::Negative) {
        const double beta = scale.factor;
        quotient = ((1.0 - beta) * volts + beta * chip::kReference) / chip::kVoltsPerStep;
    } else {
        quotient = volts / (scale.factor * chip::kVoltsPerStep);
    }
    // Narrowing first: a quotient a hair below a whole number becomes it.
    return LowByteOfTruncated(static_cast<float>(quotient));
}

float ReadVoltage(Voltage reading) noexcept {
    const VoltageChannel &channel = ChannelOf(reading);
    const ChipSequence sequence;
    SelectBank(channel.at.bank);
    return VoltsFromRaw(channel, ReadChipRegister(channel.at.index));
}

std::int32_t VoltageLimit(Voltage limit, char mode, float *volts) noexcept {
    if (volts == nullptr) return 0;
    const VoltageChannel &channel = ChannelOf(limit);
    const ChipSequence sequence;
    SelectBank(channel.at.bank);
    if (mode == 'r') {
        *volts = VoltsFromRaw(channel, ReadChipRegister(channel.at.index));
    } else {
        WriteChipRegister(channel.at.index, RawFromVolts(channel, *volts));
    }
    return 1;
}

}  // namespace chipmod
