// The board's inputs as the kernel feeds them, and the board state one set
// of kernel readings gives.
#include "sim/kernel_inputs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "conversions.h"
#include "physical_state.h"

namespace sim {
namespace {

using catalog::InputRow;
using chip::Register;

// The chip IDs the board shows. The chip module serves the W83781D and the
// W83782D; the register-compatible parts show as a W83782D (their own name
// is in the source description).
const FamilyChip kFamily[] = {
    {"w83781d", chip::kW83781dId, false}, {"w83782d", chip::kW83782dId, true},
    {"w83783s", chip::kW83782dId, true},  {"w83627hf", chip::kW83782dId, true},
    {"as99127f", chip::kW83782dId, false},
};

constexpr int kChassisBit = catalog::Of(catalog::Input::Chassis).alarmBit;
constexpr double kFanClock = chip::kFanClock;

std::pair<int, int> KeyOf(Register r) { return {r.bank, r.index}; }

// Two's-complement byte of a whole number, saturated to the byte's range.
std::uint8_t SignedByte(long value) {
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(value, -128L, 127L)));
}

// The chip's pin register: 16 mV a step.
std::uint8_t PinRaw(double volts) { return ClampByte(volts / kStep); }

// The volts at the board that read as a pin at 0 V.
double UnconnectedVolts(const chip::Scale &scale) {
    return IsNegative(scale) ? NegativeToVolts(0, Beta(scale)) : 0.0;
}

// Whole degrees (register) or the high byte and half-degree byte of a
// 9-bit temperature, as the chip keeps them.
void PlaceTemperature(std::map<std::pair<int, int>, std::uint8_t> &registers, Register at,
                      bool halfDegrees, double celsius) {
    if (!halfDegrees) {
        registers[KeyOf(at)] = SignedByte(std::lround(celsius));
        return;
    }
    const long halves = std::clamp(std::lround(celsius * 2.0), -256L, 255L);
    registers[KeyOf(at)] = SignedByte(halves >> 1);
    registers[{at.bank, at.index + 1}] = static_cast<std::uint8_t>((halves & 1) != 0 ? 0x80 : 0);
}

std::uint8_t DivisorBits(int divisor) {
    std::uint8_t bits = 0;
    while (bits < 7 && (1 << bits) < divisor) ++bits;
    return bits;
}

// The smallest divisor that still counts this speed (a BIOS's choice).
int DivisorFor(double rpm) {
    for (int divisor : {1, 2, 4, 8}) {
        if (rpm > 0 && kFanClock / (rpm * divisor) <= 254.5) return divisor;
    }
    return 8;
}

void PlaceAlarmWord(Profile &p, std::uint32_t alarms) {
    p.status1 = static_cast<std::uint8_t>(alarms & 0xFF);
    p.status2 = static_cast<std::uint8_t>((alarms >> 8) & 0xFF & ~chip::kChassisIntrusionStatus);
    p.chassisOpen = ((alarms >> kChassisBit) & 1u) != 0;
}

// One input read register for register from a chip of the family.
void PlaceChipInput(Profile &p, const InputRow &in, const SensorReading &r,
                    std::map<int, int> &fanDivisors) {
    auto &pinned = p.overrides;
    auto &limits = p.initialRegisters;
    const InputRegisters at = RegistersOf(in);
    switch (in.kind) {
    case InputKind::Voltage:
        pinned[KeyOf(at.reading)] = r.connected ? PinRaw(r.value) : 0;
        if (r.high) limits[KeyOf(at.high)] = PinRaw(*r.high);
        if (r.low) limits[KeyOf(at.low)] = PinRaw(*r.low);
        break;
    case InputKind::Temperature:
        PlaceTemperature(pinned, at.reading, at.halfDegrees, r.connected ? r.value : 0.0);
        if (r.high) PlaceTemperature(limits, at.high, at.halfDegrees, *r.high);
        if (r.low) PlaceTemperature(limits, at.low, at.halfDegrees, *r.low);
        break;
    case InputKind::Fan: {
        const int divisor = r.divisor.value_or(2);
        fanDivisors[in.chipInput] = divisor;
        pinned[KeyOf(at.reading)] = r.connected ? FanCountFromKernelRpm(r.value, divisor)
                                                : kFanStopped;
        if (r.low) limits[KeyOf(at.low)] = FanCountFromKernelRpm(*r.low, divisor);
        break;
    }
    case InputKind::Intrusion:
        if (r.connected && r.value != 0) p.chassisOpen = true;
        break;
    }
}

// One input from the physical value another chip (or a mapped sensor)
// reports: the board converts it as it converts a profile's value.
void PlacePhysicalInput(Profile &p, const InputRow &in, const SensorReading &r) {
    auto &limits = p.initialRegisters;
    const InputRegisters at = RegistersOf(in);
    const PhysicalField &field = PhysicalOf(in.id);
    switch (in.kind) {
    case InputKind::Voltage:
        p.*field.value = r.connected ? r.value : UnconnectedVolts(at.scale);
        if (r.high) limits[KeyOf(at.high)] = VoltsToRaw(*r.high, at.limitScale);
        if (r.low) limits[KeyOf(at.low)] = VoltsToRaw(*r.low, at.limitScale);
        break;
    case InputKind::Temperature:
        p.*field.value = r.connected ? r.value : 0.0;
        if (r.high) PlaceTemperature(limits, at.high, at.halfDegrees, *r.high);
        if (r.low) PlaceTemperature(limits, at.low, at.halfDegrees, *r.low);
        break;
    case InputKind::Fan: {
        const int rpm = r.connected && r.value > 0 ? static_cast<int>(std::lround(r.value)) : 0;
        p.*field.rpm = rpm;
        p.*field.divisor = DivisorFor(rpm);
        if (r.low) limits[KeyOf(at.low)] = RpmToCount(*r.low, p.*field.divisor);
        break;
    }
    case InputKind::Intrusion:
        if (r.connected && r.value != 0) p.chassisOpen = true;
        break;
    }
}

}  // namespace

const FamilyChip *FindFamilyChip(std::string_view prefix) {
    for (const FamilyChip &chip : kFamily) {
        if (prefix == chip.prefix) return &chip;
    }
    return nullptr;
}

bool PossibleReading(InputKind kind, double value, bool familyRegisters) {
    constexpr double kMostVolts = 1000.0;
    constexpr double kAbsoluteZero = -273.15;
    constexpr double kMostDegrees = 1000.0;
    if (!std::isfinite(value)) return false;
    switch (kind) {
    case InputKind::Voltage: return std::fabs(value) <= kMostVolts;
    case InputKind::Temperature: return value > kAbsoluteZero && value <= kMostDegrees;
    case InputKind::Fan: return (value >= 0 && value <= kFanClock) || (familyRegisters && value == -1);
    case InputKind::Intrusion: return true;
    }
    return false;
}

bool PossibleDivisor(double divisor) { return divisor >= 1 && divisor <= 128; }

std::uint8_t FanCountFromKernelRpm(double rpm, int divisor) {
    if (rpm < 0) return 0;  // the kernel's -1: a count of 0
    if (rpm == 0) return kFanStopped;
    divisor = std::max(divisor, 1);
    const long target = std::lround(rpm);
    // The kernel divides whole numbers; the count is unique for a speed.
    for (int count = 1; count <= 254; ++count) {
        if (static_cast<long>(kFanClock) / (static_cast<long>(count) * divisor) == target) {
            return static_cast<std::uint8_t>(count);
        }
    }
    return RpmToCount(rpm, divisor);
}

Profile BoardFromKernel(const Profile &base, const KernelReadings &readings) {
    Profile p = base;
    p.jitter = false;
    p.chassisOpen = false;
    p.status1 = 0;
    p.status2 = 0;
    std::uint32_t alarmBits = 0;
    std::map<int, int> fanDivisors;  // fan number 0..2 -> divisor, chip mode

    for (const InputRow &in : catalog::kInputs) {
        const SensorReading &r = readings.inputs[catalog::IndexOf(in.id)];
        // A chip-mode input that no sensor feeds stays an unconnected pin.
        const bool chipPlaced = readings.chip != nullptr && (r.pinVolts || !r.connected);
        if (chipPlaced) {
            PlaceChipInput(p, in, r, fanDivisors);
        } else {
            PlacePhysicalInput(p, in, r);
        }
        if (r.connected && r.alarm && in.alarmBit >= 0) alarmBits |= 1u << in.alarmBit;
    }

    if (readings.chip != nullptr) {
        p.chipPresent = true;
        p.chipId = readings.chip->chipId;
        if (!fanDivisors.empty()) {
            auto bits = [&](int fan) {
                const auto it = fanDivisors.find(fan);
                return DivisorBits(it != fanDivisors.end() ? it->second : 2);
            };
            p.initialRegisters[{chip::kFanBank, chip::kFanDivisor12}] =
                static_cast<std::uint8_t>((bits(1) & 3) << 6 | (bits(0) & 3) << 4);
            p.initialRegisters[{chip::kFanBank, chip::kFanDivisor3}] =
                static_cast<std::uint8_t>((bits(2) & 3) << 6);
            p.initialRegisters[{chip::kFanBank, chip::kExtendedDivisors}] = static_cast<std::uint8_t>(
                (bits(0) & 4) << 3 | (bits(1) & 4) << 4 | (bits(2) & 4) << 5);
        }
        const std::uint32_t alarms = readings.alarms.value_or(alarmBits);
        if (readings.chip->realTimeAlarms) {
            for (std::size_t k = 0; k < chip::kRealTimeStatus.size(); ++k) {
                p.overrides[KeyOf(chip::kRealTimeStatus[k])] =
                    static_cast<std::uint8_t>((alarms >> (8 * k)) & 0xFF);
            }
        }
        const bool intrusion = p.chassisOpen;
        PlaceAlarmWord(p, alarms);
        p.chassisOpen = p.chassisOpen || intrusion;
        if (readings.beepMask) {
            for (std::size_t k = 0; k < chip::kBeepControl.size(); ++k) {
                p.initialRegisters[KeyOf(chip::kBeepControl[k])] =
                    static_cast<std::uint8_t>((*readings.beepMask >> (8 * k)) & 0xFF);
            }
        }
    } else {
        const bool intrusion = p.chassisOpen;
        PlaceAlarmWord(p, alarmBits);
        p.chassisOpen = p.chassisOpen || intrusion;
    }
    return p;
}

}  // namespace sim
