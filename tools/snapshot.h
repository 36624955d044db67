// One reading of every channel as the formatters see it: plain values, no
// library and no device behind them, each reading named by the board's
// input it is (catalog/inputs.h). The chip reader fills it; the table,
// JSON and monitoring-plugin formatters only read it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/inputs.h"
#include "source_description.h"

namespace corvsense {

struct ChipIdentity {
    std::string busName;
    std::int32_t chipId = 0;
    std::uint16_t smbusBase = 0;
    std::int16_t bridgeType = 0;
};

// corvsense's name of a reading's input: its caption in the catalog.
inline std::string NameOf(catalog::Input input) { return catalog::Of(input).caption; }

struct VoltageReading {
    catalog::Input input{};
    float volts = 0;
    std::optional<float> low, high;  // the chip's limit registers
    bool present = true;             // false: a processor socket without a processor
    bool alarm = false;
};

struct Degrees {
    float celsius = 0;
    float fahrenheit = 0;
};

struct TemperatureReading {
    catalog::Input input{};
    Degrees reading;
    // The chip's high limit, and its low limit: the point below which the
    // chip's over-temperature alarm clears again (its hysteresis).
    std::optional<Degrees> low, high;
    bool alarm = false;
};

// What a fan's count register says besides a speed.
inline constexpr std::int32_t kFanStopped = -1;  // stopped or too slow to count
inline constexpr std::int32_t kFanNoCount = 0;   // count or divisor register reads 0

struct FanReading {
    catalog::Input input{};
    std::int32_t rpm = 0;
    std::optional<std::int32_t> low;  // the chip's low limit
    bool alarm = false;
};

struct Snapshot {
    std::chrono::system_clock::time_point time;  // when the reading began
    ChipIdentity chip;
    // What the driver image behind the chip reads (the simulated board or
    // the kernel's sensors); nullopt when the image describes nothing.
    std::optional<genport::SourceDescription> source;
    std::vector<VoltageReading> voltages;
    std::vector<TemperatureReading> temperatures;
    std::vector<FanReading> fans;
    std::int32_t status = 0;               // interrupt status 1 << 8 | interrupt status 2
    std::vector<std::string> statusNames;  // what the set bits of the status word stand for
    std::array<std::int32_t, 4> functionSet{};
};

// Where a reading of an input sits in its list; nullopt when not there.
template <typename Reading>
std::optional<std::size_t> PositionOf(const std::vector<Reading> &readings, catalog::Input input) {
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (readings[i].input == input) return i;
    return std::nullopt;
}
template <typename Reading>
const Reading *Find(const std::vector<Reading> &readings, catalog::Input input) {
    const std::optional<std::size_t> at = PositionOf(readings, input);
    return at ? &readings[*at] : nullptr;
}

enum class TemperatureScale { Celsius, Fahrenheit };

}  // namespace corvsense
