#include "panel_sampling.h"

#include <algorithm>

#include "startup.h"

namespace corvmon {

namespace {
// The board inputs behind the tick's readings, in the tables' order.
constexpr std::array<const char *, 7> kVoltageInputs{"cpu0.vcore", "cpu1.vcore", "p3_3", "p5",
                                                     "p12",        "n12",        "vinr0"};
constexpr std::array<const char *, 2> kTemperatureInputs{"temp.cpu", "temp.thr"};
constexpr std::array<const char *, 2> kFanInputs{"fan.cpu", "fan.cha"};

// Makes one call, through `turns` when given; false once the chip could
// not be had in time, with every reading of the tick marked failed and the
// reason given.
class TickCalls {
public:
    TickCalls(ChipTurns *turns, TickReadings &readings) : turns_(turns), readings_(readings) {}

    template <typename Call>
    bool Make(Call &&call) {
        if (turns_ == nullptr) {
            call();
            return true;
        }
        turns_->Make(call);
        if (!turns_->Failed()) return true;
        MarkFailures(readings_, SourceFaults{turns_->Reason(), {}});
        return false;
    }

private:
    ChipTurns *turns_;
    TickReadings &readings_;
};

bool Probe(SensorLibrary &library, TickCalls &calls, FanProbe &probe) {
    return calls.Make([&] { probe.speed[0] = FanQuery(library, 0); }) &&
           calls.Make([&] { probe.speed[1] = FanQuery(library, 1); });
}

}  // namespace

void MarkFailures(TickReadings &readings, const SourceFaults &faults) {
    std::string why = faults.refused;
    const auto failed = [&faults, &why](const char *input) {
        if (!faults.refused.empty()) return true;
        const auto it = std::find_if(faults.inputs.begin(), faults.inputs.end(),
                                     [input](const SourceFaults::Input &i) { return i.key == input; });
        if (it == faults.inputs.end()) return false;
        if (why.empty()) why = it->reason.empty() ? it->key + " was not read" : it->reason;
        return true;
    };
    for (std::size_t i = 0; i < kVoltageInputs.size(); ++i) readings.voltsFailed[i] = failed(kVoltageInputs[i]);
    for (std::size_t i = 0; i < 2; ++i) {
        // Not read because the core voltage read as an absent processor: unknown too.
        const bool unknownPresence = readings.voltsFailed[i] && !ProcessorPresent(readings, static_cast<int>(i));
        readings.fanFailed[i] = failed(kFanInputs[i]) || unknownPresence;
        readings.temperatureFailed[i] = failed(kTemperatureInputs[i]) || unknownPresence;
    }
    readings.failure = why;
}

FanProbe ProbeFans(SensorLibrary &library) {
    FanProbe probe;
    probe.speed[0] = FanQuery(library, 0);
    probe.speed[1] = FanQuery(library, 1);
    return probe;
}

TickReadings CollectTick(SensorLibrary &library, std::array<bool, 2> fanRowIdle, SourceCheck *check,
                         ChipTurns *turns) {
    TickReadings readings;
    TickCalls calls(turns, readings);
    // Voltage pass: both processors, then the five system rows.
    for (std::int16_t index = 0; index < 7; ++index) {
        if (!calls.Make([&] { readings.volts[static_cast<std::size_t>(index)] = VoltQuery(library, index); }))
            return readings;
    }

    // Fan pass: an absent processor's fan is not read; a row that was not
    // turning re-probes both fans right after its own reading, and the
    // probe decides which rows are active from then on.
    for (int row = 0; row < 2; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (!ProcessorPresent(readings, row)) continue;
        std::int32_t speed = 0;
        if (!calls.Make([&] { speed = FanQuery(library, static_cast<std::int16_t>(row)); }))
            return readings;
        readings.fan[r] = speed;
        if (fanRowIdle[r]) {
            FanProbe probe;
            if (!Probe(library, calls, probe)) return readings;
            readings.probe[r] = probe;
            fanRowIdle[0] = !probe.Turning(0);
            fanRowIdle[1] = !probe.Turning(1);
        }
    }

    // Temperature pass.
    for (int row = 0; row < 2; ++row) {
        if (!ProcessorPresent(readings, row)) continue;
        TickReadings::Temperature t;
        if (!calls.Make([&] { TempQuery(library, static_cast<std::int16_t>(row), t.celsius, t.fahrenheit); }))
            return readings;
        readings.temperature[static_cast<std::size_t>(row)] = t;
    }
    if (check) MarkFailures(readings, check->AfterTick());
    return readings;
}

}  // namespace corvmon
