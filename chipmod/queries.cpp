// Mask queries, the processor switch, function set, status and chassis.
#include "queries.h"

#include "catalog/inputs.h"
#include "chip_access.h"
#include "chip_lock.h"
#include "sensor_api.h"
#include "thermal_channels.h"
#include "voltage_channels.h"

namespace chipmod {
namespace {

constexpr float kNoVoltageChannel = -1.0f;
constexpr std::int32_t kNoFan = -1;

constexpr std::uint8_t kStatusBank = 0;

using catalog::Kind;

// The processor switch, its settling wait and the core-voltage read are one
// sequence: no other program may switch the processor in between.
float CoreVoltage(bool secondProcessor) noexcept {
    const ChipSequence sequence;
    SetGeneralPurposeOutput(chip::kProcessorSwitchBit, secondProcessor);
    return ReadVoltage(Voltage::VCorea);
}

}  // namespace

void SetGeneralPurposeOutput(int bit, bool state) noexcept {
    if (bit < 0 || bit > 30) return;
    const ChipSequence sequence;
    const std::uint16_t port = GeneralPurposeOutputPort();
    std::uint32_t value = ReadPortDword(port);
    const std::uint32_t mask = 1u << bit;
    value = state ? (value | mask) : (value & ~mask);
    WritePortDword(port, value);
    WaitMilliseconds(kSwitchSettleMilliseconds);
}

float QueryVoltage(std::int32_t mask) noexcept {
    const catalog::InputRow *input = catalog::InputOfMask(Kind::Voltage, mask);
    if (input == nullptr) return kNoVoltageChannel;  // 0x40, 0x80, 0x800..0x8000 and the rest
    // A processor's core voltage: the switched input, for that processor.
    if (input->processor >= 0) return CoreVoltage(input->processor == 1);
    return ReadVoltage(VoltageReading(input->chipInput));
}

std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) noexcept {
    if (celsius == nullptr || fahrenheit == nullptr) return 0;
    if (const catalog::InputRow *input = catalog::InputOfMask(Kind::Temperature, mask))
        ReadTemperature(static_cast<Sensor>(input->chipInput), celsius, fahrenheit);
    return 1;
}

std::int32_t QueryFanSpeed(std::int32_t mask) noexcept {
    const catalog::InputRow *input = catalog::InputOfMask(Kind::Fan, mask);
    if (input == nullptr) return kNoFan;  // SENSOR_FAN_NONE and any mask outside the table
    return ReadFanSpeed(static_cast<Fan>(input->chipInput));
}

std::int32_t QueryFunctionSet(std::int32_t *set) noexcept {
    if (set == nullptr) return 0;
    set[0] = 61;
    set[1] = 3;
    set[2] = 3;
    set[3] = 3;
    return 1;
}

std::int32_t RegisterStatus(std::int32_t *status) noexcept {
    if (status == nullptr) return 0;
    const ChipSequence sequence;
    SelectBank(kStatusBank);
    const std::int32_t first = ReadChipRegister(chip::kInterruptStatus1);
    const std::int32_t second = ReadChipRegister(chip::kInterruptStatus2);
    *status = first * 256 + second;
    return 1;
}

std::int32_t ResetChassis() noexcept {
    const ChipSequence sequence;
    SelectBank(kStatusBank);
    const std::uint8_t value = ReadChipRegister(chip::kChassisRegister);
    WriteChipRegister(chip::kChassisRegister, value | chip::kChassisClear);
    return 1;
}

}  // namespace chipmod
