// The board's inputs as the kernel feeds them, and the board state one set
// of kernel readings gives.
#include "sim/kernel_inputs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "conversions.h"

namespace sim {
namespace {

constexpr VoltageScale Linear(double scale) { return {false, scale}; }
constexpr VoltageScale Negative(double beta) { return {true, beta}; }
constexpr VoltageScale kNone{false, 0.0};
constexpr RegisterRef kNoRegister{0, 0};

constexpr InputKind V = InputKind::Voltage;
constexpr InputKind T = InputKind::Temperature;
constexpr InputKind F = InputKind::Fan;

// Register places and alarm bits as the W83782D has them (the kernel's
// w83781d driver numbers its alarm word the same way for the whole family).
const std::array<BoardInput, kBoardInputCount> kInputs{{
    {"cpu0.vcore", V, "in0", {"Vcore", "CPU Core", "CPU Vcore", "VCORE", nullptr, nullptr}, 0,
     {0, 0x20}, {0, 0x2B}, {0, 0x2C}, Linear(1.0), Linear(1.0), false, &Profile::cpu0Vcore,
     nullptr, nullptr, 0},
    {"cpu1.vcore", V, "in0", {"Vcore", "CPU Core", "CPU Vcore", "VCORE", nullptr, nullptr}, 0,
     {0, 0x20}, {0, 0x2B}, {0, 0x2C}, Linear(1.0), Linear(1.0), false, &Profile::cpu1Vcore,
     nullptr, nullptr, 0},
    {"vinr0", V, "in1", {"Vinr0", "+1.5V", "1.5V", nullptr, nullptr, nullptr}, 1, {0, 0x21},
     {0, 0x2D}, {0, 0x2E}, Linear(1.0), Linear(1.0), false, &Profile::vinr0, nullptr, nullptr, 0},
    {"p3_3", V, "in2", {"+3.3V", "3VCC", "3.3V", "3V3", nullptr, nullptr}, 2, {0, 0x22},
     {0, 0x2F}, {0, 0x30}, Linear(1.0), Linear(1.0), false, &Profile::p3_3, nullptr, nullptr, 0},
    {"p5", V, "in3", {"+5V", "5VCC", "5V", nullptr, nullptr, nullptr}, 3, {0, 0x23}, {0, 0x31},
     {0, 0x32}, Linear(kScaleP5), Linear(kLimitScale5V), false, &Profile::p5, nullptr, nullptr, 0},
    {"p12", V, "in4", {"+12V", "12V", nullptr, nullptr, nullptr, nullptr}, 8, {0, 0x24},
     {0, 0x33}, {0, 0x34}, Linear(kScaleP12), Linear(kLimitScaleP12), false, &Profile::p12,
     nullptr, nullptr, 0},
    {"n12", V, "in5", {"-12V", nullptr, nullptr, nullptr, nullptr, nullptr}, 9, {0, 0x25},
     {0, 0x35}, {0, 0x36}, Negative(kBetaN12), Negative(kLimitBetaN12), false, &Profile::n12,
     nullptr, nullptr, 0},
    {"n5", V, "in6", {"-5V", nullptr, nullptr, nullptr, nullptr, nullptr}, 10, {0, 0x26},
     {0, 0x37}, {0, 0x38}, Negative(kBetaN5), Negative(kBetaN5), false, &Profile::n5, nullptr,
     nullptr, 0},
    {"5vsb", V, "in7", {"5VSB", "+5VSB", "5V Standby", nullptr, nullptr, nullptr}, 16, {5, 0x50},
     {5, 0x54}, {5, 0x55}, Linear(kScale5VSB), Linear(kLimitScale5V), false, &Profile::vsb5,
     nullptr, nullptr, 0},
    {"vbat", V, "in8", {"Vbat", "Battery", "+3V Battery", nullptr, nullptr, nullptr}, 17,
     {5, 0x51}, {5, 0x56}, {5, 0x57}, Linear(1.0), Linear(1.0), false, &Profile::vbat, nullptr,
     nullptr, 0},
    {"temp.sys", T, "temp1", {"SYSTIN", "System", "SYS Temp", "Motherboard", nullptr, nullptr}, 4,
     {0, 0x27}, {0, 0x39}, {0, 0x3A}, kNone, kNone, false, &Profile::tempSys, nullptr, nullptr,
     0},
    {"temp.cpu", T, "temp2", {"CPU", "CPU Temp", "Package id 0", "Tdie", "Tctl", "CPUTIN"}, 5,
     {1, 0x50}, {1, 0x55}, {1, 0x53}, kNone, kNone, true, &Profile::tempCpu, nullptr, nullptr, 0},
    {"temp.thr", T, "temp3", {"AUXTIN", "AUXTIN0", nullptr, nullptr, nullptr, nullptr}, 13,
     {2, 0x50}, {2, 0x55}, {2, 0x53}, kNone, kNone, true, &Profile::tempThr, nullptr, nullptr, 0},
    {"fan.cpu", F, "fan1", {"CPU Fan", "CPU_FAN", "fan1", nullptr, nullptr, nullptr}, 6,
     {0, 0x28}, kNoRegister, {0, 0x3B}, kNone, kNone, false, nullptr, &Profile::fanCpu,
     &Profile::divCpu, 4},
    {"fan.cha", F, "fan2", {"Chassis Fan", "CHA_FAN", "SYS_FAN", "fan2", nullptr, nullptr}, 7,
     {0, 0x29}, kNoRegister, {0, 0x3C}, kNone, kNone, false, nullptr, &Profile::fanCha,
     &Profile::divCha, 6},
    {"fan.pwr", F, "fan3", {"Power Fan", "PWR_FAN", "fan3", nullptr, nullptr, nullptr}, 11,
     {0, 0x2A}, kNoRegister, {0, 0x3D}, kNone, kNone, false, nullptr, &Profile::fanPwr,
     &Profile::divPwr, 6},
    {"chassis", InputKind::Intrusion, nullptr, {"intrusion0", nullptr, nullptr, nullptr, nullptr,
     nullptr}, 12, kNoRegister, kNoRegister, kNoRegister, kNone, kNone, false, nullptr, nullptr,
     nullptr, 0},
}};

// The chip IDs the board shows. The chip module serves the W83781D and the
// W83782D; the register-compatible parts show as a W83782D (their own name
// is in the source description).
const FamilyChip kFamily[] = {
    {"w83781d", 0x10, false}, {"w83782d", 0x30, true}, {"w83783s", 0x30, true},
    {"w83627hf", 0x30, true}, {"as99127f", 0x30, false},
};

constexpr std::uint8_t kFanDivisor12 = 0x47;
constexpr std::uint8_t kFanDivisor3 = 0x4B;
constexpr std::uint8_t kExtendedDivisors = 0x5D;  // bits 5..7: fans 1..3, divisor bit 2
constexpr std::uint8_t kBeep1 = 0x56;
constexpr std::uint8_t kBeep2 = 0x57;
constexpr RegisterRef kBeep3{4, 0x53};
constexpr std::array<RegisterRef, 3> kRealTimeStatus{{{4, 0x59}, {4, 0x5A}, {4, 0x5B}}};
constexpr int kChassisBit = 12;
constexpr std::uint8_t kChassisStatusBit = 0x10;  // bit 4 of 0x42
constexpr double kFanClock = 1350000.0;

std::pair<int, int> KeyOf(RegisterRef r) { return {r.bank, r.index}; }

// Two's-complement byte of a whole number, saturated to the byte's range.
std::uint8_t SignedByte(long value) {
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(value, -128L, 127L)));
}

// The chip's pin register: 16 mV a step.
std::uint8_t PinRaw(double volts) { return ClampByte(volts / kStep); }

std::uint8_t RawForVolts(double volts, VoltageScale scale) {
    return scale.negative ? VoltsToNegative(volts, static_cast<float>(scale.factor))
                          : VoltsToLinear(volts, scale.factor);
}

// The volts at the board that read as a pin at 0 V.
double UnconnectedVolts(VoltageScale scale) {
    return scale.negative ? NegativeToVolts(0, static_cast<float>(scale.factor)) : 0.0;
}

// Whole degrees (register) or the high byte and half-degree byte of a
// 9-bit temperature, as the chip keeps them.
void PlaceTemperature(std::map<std::pair<int, int>, std::uint8_t> &registers, RegisterRef at,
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
    p.status2 = static_cast<std::uint8_t>((alarms >> 8) & 0xFF & ~kChassisStatusBit);
    p.chassisOpen = ((alarms >> kChassisBit) & 1u) != 0;
}

// One input read register for register from a chip of the family.
void PlaceChipInput(Profile &p, const BoardInput &in, const SensorReading &r,
                    std::map<int, int> &fanDivisors) {
    auto &pinned = p.overrides;
    auto &limits = p.initialRegisters;
    switch (in.kind) {
    case InputKind::Voltage:
        pinned[KeyOf(in.reading)] = r.connected ? PinRaw(r.value) : 0;
        if (r.high) limits[KeyOf(in.high)] = PinRaw(*r.high);
        if (r.low) limits[KeyOf(in.low)] = PinRaw(*r.low);
        break;
    case InputKind::Temperature:
        PlaceTemperature(pinned, in.reading, in.halfDegrees, r.connected ? r.value : 0.0);
        if (r.high) PlaceTemperature(limits, in.high, in.halfDegrees, *r.high);
        if (r.low) PlaceTemperature(limits, in.low, in.halfDegrees, *r.low);
        break;
    case InputKind::Fan: {
        const int divisor = r.divisor.value_or(2);
        fanDivisors[in.reading.index - 0x28] = divisor;
        pinned[KeyOf(in.reading)] = r.connected ? FanCountFromKernelRpm(r.value, divisor)
                                                : kFanStopped;
        if (r.low) limits[KeyOf(in.low)] = FanCountFromKernelRpm(*r.low, divisor);
        break;
    }
    case InputKind::Intrusion:
        if (r.connected && r.value != 0) p.chassisOpen = true;
        break;
    }
}

// One input from the physical value another chip (or a mapped sensor)
// reports: the board converts it as it converts a profile's value.
void PlacePhysicalInput(Profile &p, const BoardInput &in, const SensorReading &r) {
    auto &limits = p.initialRegisters;
    switch (in.kind) {
    case InputKind::Voltage:
        p.*in.physical = r.connected ? r.value : UnconnectedVolts(in.scale);
        if (r.high) limits[KeyOf(in.high)] = RawForVolts(*r.high, in.limitScale);
        if (r.low) limits[KeyOf(in.low)] = RawForVolts(*r.low, in.limitScale);
        break;
    case InputKind::Temperature:
        p.*in.physical = r.connected ? r.value : 0.0;
        if (r.high) PlaceTemperature(limits, in.high, in.halfDegrees, *r.high);
        if (r.low) PlaceTemperature(limits, in.low, in.halfDegrees, *r.low);
        break;
    case InputKind::Fan: {
        const int rpm = r.connected && r.value > 0 ? static_cast<int>(std::lround(r.value)) : 0;
        p.*in.rpm = rpm;
        p.*in.divisor = DivisorFor(rpm);
        if (r.low) limits[KeyOf(in.low)] = RpmToCount(*r.low, p.*in.divisor);
        break;
    }
    case InputKind::Intrusion:
        if (r.connected && r.value != 0) p.chassisOpen = true;
        break;
    }
}

}  // namespace

const std::array<BoardInput, kBoardInputCount> &BoardInputs() { return kInputs; }

std::optional<std::size_t> BoardInputIndex(std::string_view key) {
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        if (key == kInputs[i].key) return i;
    }
    return std::nullopt;
}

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

    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        const BoardInput &in = kInputs[i];
        const SensorReading &r = readings.inputs[i];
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
            p.initialRegisters[{0, kFanDivisor12}] =
                static_cast<std::uint8_t>((bits(1) & 3) << 6 | (bits(0) & 3) << 4);
            p.initialRegisters[{0, kFanDivisor3}] = static_cast<std::uint8_t>((bits(2) & 3) << 6);
            p.initialRegisters[{0, kExtendedDivisors}] = static_cast<std::uint8_t>(
                (bits(0) & 4) << 3 | (bits(1) & 4) << 4 | (bits(2) & 4) << 5);
        }
        const std::uint32_t alarms = readings.alarms.value_or(alarmBits);
        if (readings.chip->realTimeAlarms) {
            for (std::size_t k = 0; k < kRealTimeStatus.size(); ++k) {
                p.overrides[KeyOf(kRealTimeStatus[k])] =
                    static_cast<std::uint8_t>((alarms >> (8 * k)) & 0xFF);
            }
        }
        const bool intrusion = p.chassisOpen;
        PlaceAlarmWord(p, alarms);
        p.chassisOpen = p.chassisOpen || intrusion;
        if (readings.beepMask) {
            p.initialRegisters[{0, kBeep1}] = static_cast<std::uint8_t>(*readings.beepMask & 0xFF);
            p.initialRegisters[{0, kBeep2}] =
                static_cast<std::uint8_t>((*readings.beepMask >> 8) & 0xFF);
            p.initialRegisters[KeyOf(kBeep3)] =
                static_cast<std::uint8_t>((*readings.beepMask >> 16) & 0xFF);
        }
    } else {
        const bool intrusion = p.chassisOpen;
        PlaceAlarmWord(p, alarmBits);
        p.chassisOpen = p.chassisOpen || intrusion;
    }
    return p;
}

}  // namespace sim
