// The board's inputs as the kernel's hardware monitoring feeds them.
//
// The inputs are the catalog's (catalog/inputs.h: the profile key that
// names each, sensor.<key>; its feature on a chip of the W83781D family;
// the labels a sensor of any other chip answers to; its bit of the chip's
// alarm word); their registers are the chip's (catalog/chip_registers.h).
// BoardFromKernel turns one set of kernel readings into the board's state.
// Nothing here talks to libsensors (sim/kernel_source.* does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/inputs.h"
#include "sim/board.h"

namespace sim {

using InputKind = catalog::Kind;

inline constexpr std::size_t kBoardInputCount = catalog::kInputCount;

// The chips of the family: their libsensors prefix and the chip ID the
// board shows for them.
struct FamilyChip {
    const char *prefix;
    std::uint8_t chipId;
    bool realTimeAlarms;  // the kernel reads the alarm word from bank 4 0x59..0x5B
};
// nullptr when the prefix is not one of the family.
const FamilyChip *FindFamilyChip(std::string_view prefix);

// What the kernel reports for one board input. Values are in volts, degrees
// Celsius and rpm; for an input read from a chip of the family in chip mode
// a voltage is the voltage at the chip's pin (no compute lines applied).
struct SensorReading {
    bool connected = false;
    bool pinVolts = false;  // the value is the chip's own pin voltage
    double value = 0;
    std::optional<double> low;   // voltage minimum, temperature hysteresis, fan minimum
    std::optional<double> high;  // voltage maximum, temperature maximum
    std::optional<int> divisor;  // fans
    bool alarm = false;
};

struct KernelReadings {
    // A chip of the family, read register for register.
    const FamilyChip *chip = nullptr;
    std::array<SensorReading, kBoardInputCount> inputs{};  // by catalog::Input
    std::optional<std::uint32_t> alarms;    // the family chip's alarm word
    std::optional<std::uint32_t> beepMask;  // its beep mask, beep enable in bit 15
};

// Whether a value the kernel reports as an input's reading can be one:
// finite and within what any sensor of its kind shows (volts within
// +-1000: a power supply's mains input reads some 230 V; degrees above
// absolute zero and up to 1000; fan speeds 0..1350000 rpm, a count of 1 at
// divisor 1, or -1 from a chip of the family read register for register,
// where the kernel's driver shows a count of 0 so). Anything else (NaN, an
// infinity, 1e12 rpm, -500 rpm) is a fault of the driver or the tree: the
// input is not read, never given that value.
bool PossibleReading(InputKind kind, double value, bool familyRegisters);

// A fan divisor the family's chips can hold: 1..128.
bool PossibleDivisor(double divisor);

// The board's state from the kernel's readings, on top of `base` (bridge,
// faults and every register the readings do not name). An input without a
// sensor reads as an unconnected pin: 0 V, 0 degrees, a fan without pulses.
Profile BoardFromKernel(const Profile &base, const KernelReadings &readings);

// The fan count register for an rpm the kernel derived from it with the
// given divisor (1350000 / (count * divisor), 0 for a count of 255, -1 for
// a count of 0).
std::uint8_t FanCountFromKernelRpm(double rpm, int divisor);

}  // namespace sim
