#include "history_plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "sensor_history.h"
#include "sensor_presentation.h"

namespace corvmon {

namespace {

// Builds segments point by point: a point starts a new segment after a
// break or when it lies too far after the last one.
class SegmentBuilder {
public:
    SegmentBuilder(ColumnPlot &plot, std::int64_t breakMs) : plot_(plot), breakMs_(breakMs) {}
    void Break() { open_ = false; }
    void Add(std::int64_t time, double value) {
        if (open_ && time - plot_.segments.back().back().time > breakMs_) open_ = false;
        if (!open_) plot_.segments.emplace_back();
        open_ = true;
        plot_.segments.back().push_back({time, value});
        plot_.low = std::min(plot_.low, value);
        plot_.high = std::max(plot_.high, value);
    }

private:
    ColumnPlot &plot_;
    std::int64_t breakMs_;
    bool open_ = false;
};

// The lowest and highest stored value of one slice, at their ticks' times.
struct Slice {
    std::int64_t index = -1;
    std::int64_t end = std::numeric_limits<std::int64_t>::min();  // the first time past the slice
    std::int64_t lowTime = 0, highTime = 0;
    float low = 0, high = 0;
    bool any = false;
    void Add(std::int64_t time, float value) {
        if (!any || value < low) low = value, lowTime = time;
        if (!any || value > high) high = value, highTime = time;
        any = true;
    }
};

void BridgeShortestGaps(ColumnPlot &plot) {
    auto &segments = plot.segments;
    if (segments.size() <= kMaxPlotSegments) return;
    // Gap k lies between segment k and segment k + 1.
    std::vector<std::size_t> order(segments.size() - 1);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto gap = [&](std::size_t k) { return segments[k + 1].front().time - segments[k].back().time; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gap(a) < gap(b); });
    std::vector<bool> bridged(order.size(), false);
    for (std::size_t n = 0; n < segments.size() - kMaxPlotSegments; ++n) bridged[order[n]] = true;
    std::vector<std::vector<PlotPoint>> joined;
    joined.reserve(kMaxPlotSegments);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k > 0 && bridged[k - 1]) {
            joined.back().insert(joined.back().end(), segments[k].begin(), segments[k].end());
        } else {
            joined.push_back(std::move(segments[k]));
        }
    }
    segments = std::move(joined);
}

}  // namespace

std::size_t ColumnPlot::PointCount() const {
    std::size_t n = 0;
    for (const auto &segment : segments) n += segment.size();
    return n;
}

namespace {

// The ticks first..last-1 that `walk` visits (time, stored value, warning),
// each value shown as `convert` gives it.
template <typename Walk, typename Convert>
ColumnPlot PlotTicks(std::size_t first, std::size_t last, Walk &&walk, Convert &&convert, std::int64_t fromMs,
                     std::int64_t toMs, int buckets) {
    ColumnPlot plot;
    if (first >= last) return plot;
    buckets = std::max(buckets, 1);
    const std::int64_t sliceMs = std::max<std::int64_t>(1, (toMs - fromMs) / buckets);
    const bool thin = last - first > 2 * static_cast<std::size_t>(buckets);

    // Thinned, neighbouring slices are joined and an empty slice breaks the
    // line; a pause shorter than a slice cannot be seen.
    SegmentBuilder line(plot, thin ? std::numeric_limits<std::int64_t>::max() : kPlotBreakMs);
    Slice slice;
    std::int64_t lastSlice = -2;  // the last slice that had a value
    const auto flush = [&] {
        if (!slice.any) return;
        if (slice.index != lastSlice + 1) line.Break();
        // The unit's conversion keeps the order, so lowest and highest stay.
        const double low = convert(slice.low), high = convert(slice.high);
        if (slice.lowTime <= slice.highTime) {
            line.Add(slice.lowTime, low);
            if (slice.highTime != slice.lowTime) line.Add(slice.highTime, high);
        } else {
            line.Add(slice.highTime, high);
            line.Add(slice.lowTime, low);
        }
        lastSlice = slice.index;
    };

    bool inWarning = false;
    walk([&](std::int64_t time, float value, bool warning) {
        if (warning) {
            if (inWarning) {
                plot.warnings.back().to = time;
            } else if (!plot.warnings.empty() && time - plot.warnings.back().to <= sliceMs) {
                plot.warnings.back().to = time;  // closer than a slice: one period
            } else {
                plot.warnings.push_back({time, time});
            }
            inWarning = true;
        } else if (inWarning) {
            plot.warnings.back().to = time;  // the period lasts until this tick
            inWarning = false;
        }

        if (!thin) {
            if (IsGap(value)) {
                line.Break();
            } else {
                line.Add(time, convert(value));
            }
            return;
        }
        if (time >= slice.end) {
            flush();
            const std::int64_t index = (time - fromMs) / sliceMs;
            slice = Slice{};
            slice.index = index;
            slice.end = fromMs + (index + 1) * sliceMs;
        }
        if (!IsGap(value)) slice.Add(time, value);
    });
    if (thin) flush();
    BridgeShortestGaps(plot);
    return plot;
}

// The ticks of a history between two times (both included).
template <typename AnyHistory>
std::pair<std::size_t, std::size_t> TickRange(const AnyHistory &history, std::int64_t fromMs, std::int64_t toMs) {
    const std::size_t first = history.LowerBound(fromMs);
    const std::size_t last = toMs == std::numeric_limits<std::int64_t>::max() ? history.Size()
                                                                               : history.LowerBound(toMs + 1);
    return {first, last};
}

}  // namespace

ColumnPlot PlotColumn(const History &history, int column, TemperatureUnit unit, std::int64_t fromMs,
                      std::int64_t toMs, int buckets) {
    const ColumnKind kind = kReadingColumns[static_cast<std::size_t>(column)].kind;
    // Plain names rather than a structured binding: the lambdas capture them.
    const auto range = TickRange(history, fromMs, toMs);
    const std::size_t first = range.first, last = range.second;
    return PlotTicks(
        first, last, [&](auto &&visit) { history.ForEach(column, first, last, visit); },
        [&](float value) { return InUnit(kind, value, unit); }, fromMs, toMs, buckets);
}

ColumnPlot PlotSensor(const SensorHistory &history, int ring, corvane::sensors::Kind kind, TemperatureUnit unit,
                      std::int64_t fromMs, std::int64_t toMs, int buckets) {
    const auto range = TickRange(history, fromMs, toMs);
    const std::size_t first = range.first, last = range.second;
    return PlotTicks(
        first, last, [&](auto &&visit) { history.ForEach(ring, first, last, visit); },
        [&](float value) { return ToShown(kind, value, unit); }, fromMs, toMs, buckets);
}

PlotGroup PlotGroupOf(corvane::sensors::Kind kind, double typical) {
    PlotGroup group{kind, 0};
    if (kind != corvane::sensors::Kind::Voltage || !std::isfinite(typical)) return group;
    static constexpr double kBandTops[] = {2.5, 4.5, 8.0, 16.0};
    if (typical < -0.5) {
        group.band = -1;
        return group;
    }
    group.band = 4;
    for (int b = 0; b < 4; ++b) {
        if (std::fabs(typical) < kBandTops[b]) {
            group.band = b;
            break;
        }
    }
    return group;
}

std::string PlotGroupTitle(const PlotGroup &group, const std::string &unit) {
    using corvane::sensors::Kind;
    switch (group.kind) {
    case Kind::Voltage:
        switch (group.band) {
        case -1: return "Negative voltages";
        case 0: return "Voltages up to 2.5 V";
        case 1: return "Voltages 2.5\u20134.5 V";
        case 2: return "Voltages 4.5\u20138 V";
        case 3: return "Voltages 8\u201316 V";
        default: return "Voltages above 16 V";
        }
    case Kind::Temperature: return "Temperatures (" + unit + ")";
    case Kind::Fan: return "Fans (" + unit + ")";
    case Kind::Power: return "Power (" + unit + ")";
    case Kind::Current: return "Currents (" + unit + ")";
    case Kind::Energy: return "Energy (" + unit + ")";
    case Kind::Humidity: return "Humidity (" + unit + ")";
    case Kind::Intrusion: return "Chassis intrusion";
    }
    return unit;
}

AxisScale RoundAxis(double low, double high, int maxSteps) {
    AxisScale scale;
    if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) return scale;
    maxSteps = std::max(maxSteps, 1);
    if (high == low) high = low + 1;
    const double rough = (high - low) / maxSteps;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    bool quarter = false;  // 2.5 times the power: one decimal more
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = factor * power;
        quarter = factor == 2.5;
        if (step >= rough * (1 - 1e-9)) break;
    }
    scale.min = std::floor(low / step + 1e-9) * step;
    scale.max = std::ceil(high / step - 1e-9) * step;
    scale.ticks = static_cast<int>(std::lround((scale.max - scale.min) / step)) + 1;
    scale.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) + (quarter ? 1 : 0));
    return scale;
}

}  // namespace corvmon
