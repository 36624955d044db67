// The register map of the board's hardware: PCI configuration mechanism 1,
// the two south bridges and their power-management block with the
// general-purpose output register, and the W83781D/W83782D monitoring chip
// behind its index and data ports. The chip module drives these registers;
// the simulated board answers them. Constants only.
#pragma once

#include <array>
#include <cstdint>

namespace catalog::chip {

// ---- PCI configuration mechanism 1 -------------------------------------------
inline constexpr std::uint16_t kPciAddressPort = 0xCF8;  // set only by a dword write
inline constexpr std::uint16_t kPciDataPort = 0xCFC;     // ..0xCFF

// ---- the south bridges on bus 0 -----------------------------------------------
// Configuration register 0 (device ID high, vendor ID low) of the bridge's
// function 0 and of its power-management function.
inline constexpr std::uint32_t kPiix4Id = 0x71108086;  // Intel 82371AB
inline constexpr std::uint32_t kPiix4PowerId = 0x71138086;
inline constexpr std::uint32_t kVia596Id = 0x05961106;  // VIA VT82C596
inline constexpr std::uint32_t kVia596PowerId = 0x30501106;
inline constexpr std::uint32_t kPowerFunction = 3;  // the power-management function
inline constexpr std::uint8_t kRevisionRegister = 0x08;
inline constexpr std::uint8_t kPowerManagementBaseRegister = 0x40;
// Boards wire the power-management block to device 7, function 3, whichever
// device number the bridge itself answers at.
inline constexpr std::uint32_t kPowerManagementDevice = 7;

// The SMBus base register of the power-management function: 0x80 on a
// VT82C596 before revision 0x10, else 0x90.
constexpr std::uint8_t SmbusBaseRegister(bool via596, std::uint8_t revision) {
    return via596 && revision < 0x10 ? 0x80 : 0x90;
}

// The 32-bit general-purpose output register, at this offset from the
// power-management base; its bit 19 routes the second processor's core
// voltage (set) or the first's (clear) to the chip's input in0.
inline constexpr std::uint16_t kGeneralPurposeOutputOffset = 0x34;
inline constexpr int kProcessorSwitchBit = 19;

// ---- the monitoring chip ----------------------------------------------------------
inline constexpr std::uint16_t kIndexPort = 0x295;
inline constexpr std::uint16_t kDataPort = 0x296;

// A chip register. Registers 0x50..0x5F are banked (the bank select
// register's bits 2..0); every other register is the same in all banks.
struct Register {
    std::uint8_t bank;
    std::uint8_t index;
};
inline constexpr std::uint8_t kFirstBanked = 0x50;
inline constexpr std::uint8_t kLastBanked = 0x5F;
constexpr bool IsBanked(std::uint8_t index) { return index >= kFirstBanked && index <= kLastBanked; }

inline constexpr std::uint8_t kBankSelectRegister = 0x4E;
inline constexpr std::uint8_t kBankSelectPowerOn = 0x80;
inline constexpr std::uint8_t kChipIdRegister = 0x58;  // bank 0

// The chip IDs the chip module accepts: the W83782D, and the W83781D's two.
inline constexpr std::uint8_t kW83782dId = 0x30;
inline constexpr std::uint8_t kW83781dId = 0x10;
inline constexpr std::array<std::uint8_t, 3> kAcceptedChipIds{kW83782dId, kW83781dId, 0x11};

// Interrupt status: register 1 holds the alarm word's bits 0..7, register 2
// its bits 8..15; the W83782D keeps the whole word again, with bits 16..23,
// in bank 4 (the real-time status registers).
inline constexpr std::uint8_t kInterruptStatus1 = 0x41;
inline constexpr std::uint8_t kInterruptStatus2 = 0x42;
inline constexpr std::array<Register, 3> kRealTimeStatus{{{4, 0x59}, {4, 0x5A}, {4, 0x5B}}};
// Beep control: the beep mask's bits 0..7, 8..15 and 16..23.
inline constexpr std::array<Register, 3> kBeepControl{{{0, 0x56}, {0, 0x57}, {4, 0x53}}};

// The chassis-intrusion latch shows as bit 4 of interrupt status 2 (bit 12
// of the alarm word); writing bit 7 of register 0x46 clears it.
inline constexpr std::uint8_t kChassisRegister = 0x46;
inline constexpr std::uint8_t kChassisClear = 0x80;
inline constexpr std::uint8_t kChassisIntrusionStatus = 0x10;

// ---- conversions ----------------------------------------------------------------------
inline constexpr double kVoltsPerStep = 0.016;  // the converter's step
inline constexpr double kReference = 3.6;       // reference of the negative inputs' divider

// How a voltage register follows the volts at the board. Linear: volts =
// raw * 0.016 * factor / divisor. Negative (the two negative supplies on a
// divider against the 3.6 V reference): volts = (raw * 0.016 - 3.6 * beta)
// / (1 - beta), beta = factor. Constants the chip module keeps in single
// precision are written as such.
enum class Formula : std::uint8_t { Linear, Negative };
struct Scale {
    Formula formula;
    double factor;   // the scale, or beta
    double divisor;  // a linear reading the board scales by a ratio; 1 otherwise
};

// ---- the chip's inputs -------------------------------------------------------------------
// Nine voltage inputs in0..in8: the reading, the high and low limit
// registers, and the formulas of the reading and of the limits (the +5 V,
// +12 V, -12 V and standby limits keep constants of their own).
struct VoltageInput {
    Register reading, high, low;
    Scale scale, limitScale;
};

namespace scale {
inline constexpr Scale kUnit{Formula::Linear, static_cast<double>(1.0f), 1.0};
inline constexpr Scale kP5{Formula::Linear, 84.0, 50.0};
inline constexpr Scale k5VLimit{Formula::Linear, static_cast<double>(1.68f), 1.0};
inline constexpr Scale kP12{Formula::Linear, 4.0, 1.0};
inline constexpr Scale kP12Limit{Formula::Linear, static_cast<double>(3.8f), 1.0};
inline constexpr Scale kN12{Formula::Negative, static_cast<double>(0.89153045f), 1.0};
inline constexpr Scale kN12Limit{Formula::Negative, static_cast<double>(0.8055556f), 1.0};
inline constexpr Scale kN5{Formula::Negative, static_cast<double>(0.6818182f), 1.0};
inline constexpr Scale kStandby{Formula::Linear, 12.6, 7.5};
}  // namespace scale

inline constexpr std::array<VoltageInput, 9> kVoltageInputs{{
    /* in0: core */ {{0, 0x20}, {0, 0x2B}, {0, 0x2C}, scale::kUnit, scale::kUnit},
    /* in1      */ {{0, 0x21}, {0, 0x2D}, {0, 0x2E}, scale::kUnit, scale::kUnit},
    /* in2 +3.3 */ {{0, 0x22}, {0, 0x2F}, {0, 0x30}, scale::kUnit, scale::kUnit},
    /* in3 +5   */ {{0, 0x23}, {0, 0x31}, {0, 0x32}, scale::kP5, scale::k5VLimit},
    /* in4 +12  */ {{0, 0x24}, {0, 0x33}, {0, 0x34}, scale::kP12, scale::kP12Limit},
    /* in5 -12  */ {{0, 0x25}, {0, 0x35}, {0, 0x36}, scale::kN12, scale::kN12Limit},
    /* in6 -5   */ {{0, 0x26}, {0, 0x37}, {0, 0x38}, scale::kN5, scale::kN5},
    /* in7 5VSB */ {{5, 0x50}, {5, 0x54}, {5, 0x55}, scale::kStandby, scale::k5VLimit},
    /* in8 VBat */ {{5, 0x51}, {5, 0x56}, {5, 0x57}, scale::kUnit, scale::kUnit},
}};

// Three temperature sensors temp1..temp3: whole degrees in a two's-
// complement byte; temp2 and temp3 keep a half-degree byte (0x80 for one
// half) in the register after each of theirs. The low limit is where the
// over-temperature alarm clears again (its hysteresis).
struct TemperatureInput {
    Register reading, high, low;
    bool halfDegrees;
};
inline constexpr std::array<TemperatureInput, 3> kTemperatureInputs{{
    /* temp1 */ {{0, 0x27}, {0, 0x39}, {0, 0x3A}, false},
    /* temp2 */ {{1, 0x50}, {1, 0x55}, {1, 0x53}, true},
    /* temp3 */ {{2, 0x50}, {2, 0x55}, {2, 0x53}, true},
}};
inline constexpr std::uint8_t kHalfDegreeSet = 0x80;

// Three fan counters fan1..fan3 (bank 0): rpm = 1350000 / (divisor *
// count), the divisor 2^bits from two bits of a divisor register (the
// W83782D adds a third bit in 0x5D: bits 5, 6 and 7 for fans 1, 2 and 3);
// a count of 255 is a fan stopped or too slow to count.
struct FanInput {
    std::uint8_t count;
    std::uint8_t lowLimit;
    std::uint8_t divisorRegister;
    std::uint8_t divisorShift;  // where the two divisor bits sit
};
inline constexpr std::uint8_t kFanBank = 0;
inline constexpr std::uint8_t kFanDivisor12 = 0x47;
inline constexpr std::uint8_t kFanDivisor3 = 0x4B;
inline constexpr std::uint8_t kExtendedDivisors = 0x5D;
inline constexpr std::array<FanInput, 3> kFanInputs{{
    /* fan1 */ {0x28, 0x3B, kFanDivisor12, 4},
    /* fan2 */ {0x29, 0x3C, kFanDivisor12, 6},
    /* fan3 */ {0x2A, 0x3D, kFanDivisor3, 6},
}};
inline constexpr std::int32_t kFanClock = 1350000;  // counts a minute at divisor 1
inline constexpr std::uint8_t kFanStoppedCount = 255;

}  // namespace catalog::chip
