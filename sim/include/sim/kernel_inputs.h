// The board's inputs as the kernel's hardware monitoring feeds them.
//
// One table row per input: the profile key that names it (sensor.<key>),
// the feature it is on a chip of the W83781D family, the labels a sensor of
// any other chip answers to, where its reading and limits sit in the
// chip's registers and which bit of the chip's alarm word it owns.
// BoardFromKernel turns one set of kernel readings into the board's state.
// Nothing here talks to libsensors (sim/kernel_source.* does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/board.h"

namespace sim {

enum class InputKind : std::uint8_t { Voltage, Temperature, Fan, Intrusion };

// A chip register: bank and index.
struct RegisterRef {
    std::uint8_t bank;
    std::uint8_t index;
};

// How a voltage input's register follows the volts at the board (the chip
// module's formulas): linear, volts = raw * 0.016 * scale, or negative,
// volts = (raw * 0.016 - 3.6 * beta) / (1 - beta).
struct VoltageScale {
    bool negative;
    double factor;  // scale, or beta
};

struct BoardInput {
    const char *key;            // cpu0.vcore, p5, temp.cpu, fan.cha, chassis, ...
    InputKind kind;
    const char *familyFeature;  // the sensor on a chip of the family (in3), or nullptr
    std::array<const char *, 6> labels;  // labels of another chip's sensor, in preference
                                         // order; unused places are nullptr
    int alarmBit;               // bit of the chip's alarm word, -1 when it has none
    RegisterRef reading;        // temperatures with half degrees: plus the byte after it
    RegisterRef high;           // voltage and temperature limits
    RegisterRef low;            // voltage and temperature limit, fan low limit
    VoltageScale scale;         // voltages: the reading's formula
    VoltageScale limitScale;    // voltages: the limit registers' formula
    bool halfDegrees;           // temperatures: 0.5 degree resolution
    double Profile::*physical;  // voltages and temperatures: the profile's field
    int Profile::*rpm;          // fans
    int Profile::*divisor;      // fans
    int divisorShift;           // fans: the divisor bits in 0x47 (4, 6) or 0x4B (6)
};

inline constexpr std::size_t kBoardInputCount = 17;

const std::array<BoardInput, kBoardInputCount> &BoardInputs();
std::optional<std::size_t> BoardInputIndex(std::string_view key);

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
    std::array<SensorReading, kBoardInputCount> inputs{};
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
