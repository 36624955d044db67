// Mask queries, the processor switch, function set, status and chassis.
#include "queries.h"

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
constexpr std::uint8_t kInterruptStatus1 = 0x41;
constexpr std::uint8_t kInterruptStatus2 = 0x42;
constexpr std::uint8_t kChassisRegister = 0x46;
constexpr std::uint8_t kChassisClear = 0x80;

// The processor switch, its settling wait and the core-voltage read are one
// sequence: no other program may switch the processor in between.
float CoreVoltage(bool secondProcessor) noexcept {
    const ChipSequence sequence;
    SetGeneralPurposeOutput(kProcessorSwitchBit, secondProcessor);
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
    switch (mask) {
        case SENSOR_VOLT_VCORE_CPU1: return CoreVoltage(false);
        case SENSOR_VOLT_VCORE_CPU2: return CoreVoltage(true);
        case SENSOR_VOLT_VINR0: return ReadVoltage(Voltage::Vinr0);
        case SENSOR_VOLT_P3_3: return ReadVoltage(Voltage::VinP3_3);
        case SENSOR_VOLT_P5: return ReadVoltage(Voltage::VinP5);
        case SENSOR_VOLT_P12: return ReadVoltage(Voltage::VinP12);
        case SENSOR_VOLT_N12: return ReadVoltage(Voltage::VinN12);
        default: return kNoVoltageChannel;  // 0x40, 0x80, 0x800..0x8000 and the rest
    }
}

std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) noexcept {
    if (celsius == nullptr || fahrenheit == nullptr) return 0;
    switch (mask) {
        case SENSOR_TEMP_CPU: ReadTemperature(Sensor::CPU, celsius, fahrenheit); break;
        case SENSOR_TEMP_THR: ReadTemperature(Sensor::THR, celsius, fahrenheit); break;
        default: break;
    }
    return 1;
}

std::int32_t QueryFanSpeed(std::int32_t mask) noexcept {
    switch (mask) {
        case SENSOR_FAN_CPU: return ReadFanSpeed(Fan::CPU);
        case SENSOR_FAN_CHA: return ReadFanSpeed(Fan::CHA);
        case SENSOR_FAN_PWR: return ReadFanSpeed(Fan::PWR);
        default: return kNoFan;  // SENSOR_FAN_NONE and any mask outside the table
    }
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
    const std::int32_t first = ReadChipRegister(kInterruptStatus1);
    const std::int32_t second = ReadChipRegister(kInterruptStatus2);
    *status = first * 256 + second;
    return 1;
}

std::int32_t ResetChassis() noexcept {
    const ChipSequence sequence;
    SelectBank(kStatusBank);
    const std::uint8_t value = ReadChipRegister(kChassisRegister);
    WriteChipRegister(kChassisRegister, value | kChassisClear);
    return 1;
}

}  // namespace chipmod
