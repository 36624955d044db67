// Mask queries, the processor switch, function set, status and chassis.
#include "queries.h"

#include "chip_access.h"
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

}  // namespace

void SetGeneralPurposeOutput(int bit, bool state) noexcept {
    if (bit < 0 || bit > 30) return;
    const std::uint16_t port = GeneralPurposeOutputPort();
    std::uint32_t value = ReadPortDword(port);
    const std::uint32_t mask = 1u << bit;
    value = state ? (value | mask) : (value & ~mask);
    WritePortDword(port, value);
    WaitMilliseconds(kSwitchSettleMilliseconds);
}

float QueryVoltage(std::int32_t mask) noexcept {
    switch (mask) {
        case 0x200:
            SetGeneralPurposeOutput(kProcessorSwitchBit, false);
            return ReadVoltage(Voltage::VCorea);
        case 0x400:
            SetGeneralPurposeOutput(kProcessorSwitchBit, true);
            return ReadVoltage(Voltage::VCorea);
        case 0x2: return ReadVoltage(Voltage::Vinr0);
        case 0x4: return ReadVoltage(Voltage::VinP3_3);
        case 0x8: return ReadVoltage(Voltage::VinP5);
        case 0x10: return ReadVoltage(Voltage::VinP12);
        case 0x20: return ReadVoltage(Voltage::VinN12);
        default: return kNoVoltageChannel;  // 0x40, 0x80, 0x800..0x8000 and the rest
    }
}

std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) noexcept {
    if (celsius == nullptr || fahrenheit == nullptr) return 0;
    switch (mask) {
        case 0x8: ReadTemperature(Sensor::CPU, celsius, fahrenheit); break;
        case 0x20: ReadTemperature(Sensor::THR, celsius, fahrenheit); break;
        default: break;
    }
    return 1;
}

std::int32_t QueryFanSpeed(std::int32_t mask) noexcept {
    switch (mask) {
        case 0x8: return ReadFanSpeed(Fan::CPU);
        case 0x10: return ReadFanSpeed(Fan::CHA);
        case 0x20: return ReadFanSpeed(Fan::PWR);
        default: return kNoFan;  // 0x40 and any mask outside the table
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
    SelectBank(kStatusBank);
    const std::int32_t first = ReadChipRegister(kInterruptStatus1);
    const std::int32_t second = ReadChipRegister(kInterruptStatus2);
    *status = first * 256 + second;
    return 1;
}

std::int32_t ResetChassis() noexcept {
    SelectBank(kStatusBank);
    const std::uint8_t value = ReadChipRegister(kChassisRegister);
    WriteChipRegister(kChassisRegister, value | kChassisClear);
    return 1;
}

}  // namespace chipmod
