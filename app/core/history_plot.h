// What a plot of one history column draws over a time range, thinned to
// what the plot's width can show.
//
// PlotColumn turns the ticks of one column between two times into line
// segments (a gap or a pause between ticks ends a segment, so the plot
// shows it) and the periods in which the column's warning was listed. When
// the range holds more ticks than the plot has room for, the range is cut
// into `buckets` equal slices and each slice gives its lowest and highest
// value at their times, so a spike stays visible at any zoom; a slice
// without a value breaks the line. Warning periods closer together than a
// slice are joined. A column broken into more than kMaxPlotSegments
// segments (a row flapping between a reading and "Low" for hours) has its
// shortest gaps bridged, so a plot never needs more than that many lines
// per column.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <cstddef>
#include <compare>
#include <cstdint>
#include <string>
#include <limits>
#include <vector>

#include "history.h"
#include "sensor.h"

namespace corvmon {

// Ticks further apart than this are not joined by a line (the program was
// suspended, or the clock jumped).
inline constexpr std::int64_t kPlotBreakMs = 5000;
inline constexpr std::size_t kMaxPlotSegments = 100;

struct PlotPoint {
    std::int64_t time;  // ms since the epoch
    double value;       // in the unit asked for
};

struct PlotSpan {
    std::int64_t from, to;  // ms since the epoch
};

struct ColumnPlot {
    std::vector<std::vector<PlotPoint>> segments;
    std::vector<PlotSpan> warnings;
    // The lowest and highest value drawn (low > high when nothing is).
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    std::size_t PointCount() const;
};

// Which lines share a value axis: lines of one kind, and for voltages of
// one band of magnitude (below 2.5 V, 2.5-4.5 V, 4.5-8 V, 8-16 V, above,
// and negative), so a 1.0 V core and a 12 V rail each get an axis that
// shows how they move. `typical` is the line's usual value (its last
// reading, or the middle of its limits).
struct PlotGroup {
    corvane::sensors::Kind kind = corvane::sensors::Kind::Temperature;
    int band = 0;
    auto operator<=>(const PlotGroup &) const = default;
};
PlotGroup PlotGroupOf(corvane::sensors::Kind kind, double typical);
// "Voltages up to 2.5 V", "Voltages 8–16 V", "Negative voltages",
// "Temperatures (°C)", "Fans (RPM)", ...; `unit` is the unit shown.
std::string PlotGroupTitle(const PlotGroup &group, const std::string &unit);

// A value axis over at least `low`..`high` in round steps (1, 2, 2.5 or 5
// times a power of ten), with at most `maxSteps` steps between its labels,
// and the decimals its labels need.
struct AxisScale {
    double min = 0, max = 1;
    int ticks = 2;     // labels, the ends included
    int decimals = 0;
};
AxisScale RoundAxis(double low, double high, int maxSteps = 5);

// Column `column` of `history` from `fromMs` to `toMs` (both included), in
// `unit`, for a plot `buckets` slices wide (at least 1).
ColumnPlot PlotColumn(const History &history, int column, TemperatureUnit unit, std::int64_t fromMs,
                      std::int64_t toMs, int buckets);

// The same for ring `ring` of the sensor set's history, a sensor of
// `kind`, in the unit shown.
class SensorHistory;
ColumnPlot PlotSensor(const SensorHistory &history, int ring, corvane::sensors::Kind kind, TemperatureUnit unit,
                      std::int64_t fromMs, std::int64_t toMs, int buckets);

}  // namespace corvmon
