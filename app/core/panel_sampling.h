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
    // Not empty: the tick failed (the chip could not be had in time), why in
    // words; the calls after the failed one were not made and nothing in
    // these readings counts.
    std::string failure;
};

// Whether processor `row` (0 or 1) is present by this tick's readings.
inline bool ProcessorPresent(const TickReadings &readings, int row) {
    return !(readings.volts[static_cast<std::size_t>(row)] < kProcessorPresentVolts);
}

// Reads both fans as the fan-row set-up does (fan 0, then fan 1).
FanProbe ProbeFans(SensorLibrary &library);

// Makes every library call of one tick. `fanRowIdle` says, per fan row,
// whether its limit control is disabled (not turning) when the tick starts.
// With `turns`, each call is made through it (its reading begun and ended
// by the caller) and a failed one ends the tick.
TickReadings CollectTick(SensorLibrary &library, std::array<bool, 2> fanRowIdle,
                         ChipTurns *turns = nullptr);

}  // namespace corvmon
