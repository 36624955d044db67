#include "panel_sampling.h"

#include "startup.h"

namespace corvmon {

FanProbe ProbeFans(SensorLibrary &library) {
    FanProbe probe;
    probe.speed[0] = FanQuery(library, 0);
    probe.speed[1] = FanQuery(library, 1);
    return probe;
}

TickReadings CollectTick(SensorLibrary &library, std::array<bool, 2> fanRowIdle) {
    TickReadings readings;
    // Voltage pass: both processors, then the five system rows.
    for (std::int16_t index = 0; index < 7; ++index)
        readings.volts[static_cast<std::size_t>(index)] = VoltQuery(library, index);

    // Fan pass: an absent processor's fan is not read; a row that was not
    // turning re-probes both fans right after its own reading, and the
    // probe decides which rows are active from then on.
    for (int row = 0; row < 2; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (!ProcessorPresent(readings, row)) continue;
        readings.fan[r] = FanQuery(library, static_cast<std::int16_t>(row));
        if (fanRowIdle[r]) {
            const FanProbe probe = ProbeFans(library);
            readings.probe[r] = probe;
            fanRowIdle[0] = !probe.Turning(0);
            fanRowIdle[1] = !probe.Turning(1);
        }
    }

    // Temperature pass.
    for (int row = 0; row < 2; ++row) {
        if (!ProcessorPresent(readings, row)) continue;
        TickReadings::Temperature t;
        TempQuery(library, static_cast<std::int16_t>(row), t.celsius, t.fahrenheit);
        readings.temperature[static_cast<std::size_t>(row)] = t;
    }
    return readings;
}

}  // namespace corvmon
