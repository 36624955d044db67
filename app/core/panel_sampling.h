// The library calls of one sampling tick, made apart from their evaluation.
//
// The device thread makes every call of a tick with CollectTick, in the
// order the three passes (voltages, fans, temperatures) make them, and
// hands the readings to the window thread, which evaluates them in the
// same pass order. The passes decide which calls happen from two things
// only: the core voltages read in the same tick (a processor below 0.8 V
// is absent, so its fan and temperature are not read) and whether each
// fan row was left not turning by its last set-up (such a row re-probes
// both fans). CollectTick follows both rules, so the calls and their order
// are exactly those of the passes.
//
// Each call can be made through the reader's ChipTurns (chip_turns.h):
// a call that shows the chip could not be had in time ends the tick, whose
// readings then count for nothing.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chip_turns.h"
#include "evaluation.h"
#include "sensor_library.h"

namespace corvmon {

// The two fans as one set-up of the fan rows reads them.
struct FanProbe {
    std::array<std::int32_t, 2> speed{};
    // A fan row is active when its fan turns (reads more than 0).
    bool Turning(int fan) const { return speed[static_cast<std::size_t>(fan)] > 0; }
};

struct TickReadings {
    std::array<float, 7> volts{};
    // Per fan row: the pass's reading (absent when the processor is absent)
    // and the re-probe of a row that was not turning.
    std::array<std::optional<std::int32_t>, 2> fan;
    std::array<std::optional<FanProbe>, 2> probe;
    // Per temperature row: Celsius and Fahrenheit (absent with the processor).
    struct Temperature {
        float celsius = 0;
        float fahrenheit = 0;
    };
    std::array<std::optional<Temperature>, 2> temperature;

    // Readings the source could not take this tick: what they hold is no
    // reading of the chip (an input the kernel's sensors gave no possible
    // value for reads as an unconnected pin; a refused request leaves
    // whatever the chip module's last answer was). The fan and temperature
    // of a processor whose core voltage failed are failed too: whether they
    // were to be read is not known.
    std::array<bool, 7> voltsFailed{};
    std::array<bool, 2> fanFailed{};
    std::array<bool, 2> temperatureFailed{};
    std::string failure;  // why, for the user; empty when every reading is the chip's
};

// What the source of the readings says about the calls just made.
struct SourceFaults {
    std::string refused;  // every reading failed (the device refused requests): why
    struct Input {
        std::string key;     // the board input not read: "cpu0.vcore", "temp.cpu", "fan.cha", ...
        std::string reason;  // why, in words
    };
    std::vector<Input> inputs;
};

// Asked once after each tick's calls, on the thread that made them.
class SourceCheck {
public:
    virtual ~SourceCheck() = default;
    virtual SourceFaults AfterTick() = 0;
};

// Marks the readings `faults` names as failed, by the board's wiring: the
// core voltages are cpu0.vcore and cpu1.vcore, the system rows p3_3, p5,
// p12, n12 and vinr0, the temperatures temp.cpu and temp.thr, the fans
// fan.cpu and fan.cha. Inputs the panel does not read change nothing.
// `failure` says why the first failed reading failed.
void MarkFailures(TickReadings &readings, const SourceFaults &faults);

// Whether processor `row` (0 or 1) is present by this tick's readings.
inline bool ProcessorPresent(const TickReadings &readings, int row) {
    return !(readings.volts[static_cast<std::size_t>(row)] < kProcessorPresentVolts);
}

// Reads both fans as the fan-row set-up does (fan 0, then fan 1).
FanProbe ProbeFans(SensorLibrary &library);

// Makes every library call of one tick. `fanRowIdle` says, per fan row,
// whether its limit control is disabled (not turning) when the tick starts.
// With a `check`, the readings it finds failed are marked so. With `turns`,
// each call is made through it (its reading begun and ended by the caller)
// and one that could not get the chip in time ends the tick with every
// reading failed.
TickReadings CollectTick(SensorLibrary &library, std::array<bool, 2> fanRowIdle,
                         SourceCheck *check = nullptr, ChipTurns *turns = nullptr);

}  // namespace corvmon
