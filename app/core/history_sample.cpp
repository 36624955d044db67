#include "history_sample.h"

namespace corvmon {

const PanelRow &RowOfColumn(const PanelModel &model, int column) {
    const ReadingColumn &c = kReadingColumns[static_cast<std::size_t>(column)];
    switch (c.kind) {
    case ColumnKind::Voltage:
        return model.Voltage(c.index);
    case ColumnKind::Temperature:
        return model.Temperature(c.index);
    case ColumnKind::Fan:
        break;
    }
    return model.Fan(c.index);
}

std::optional<int> ColumnOfRow(const PanelRow &row) {
    if (!row.sampled) return std::nullopt;
    const ColumnKind kind = row.kind == RowKind::Voltage       ? ColumnKind::Voltage
                            : row.kind == RowKind::Temperature ? ColumnKind::Temperature
                                                               : ColumnKind::Fan;
    const int index = row.kind == RowKind::Voltage ? row.channel : row.index;
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const ReadingColumn &column = kReadingColumns[static_cast<std::size_t>(c)];
        if (column.kind == kind && column.index == index) return c;
    }
    return std::nullopt;
}

HistorySample SampleOfTick(const PanelModel &model, const TickReadings &readings) {
    HistorySample sample;
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const ReadingColumn &column = kReadingColumns[static_cast<std::size_t>(c)];
        const PanelRow &row = RowOfColumn(model, c);
        const auto i = static_cast<std::size_t>(column.index);
        float value = kGap;
        if (row.state == RowState::Reading) {
            if (column.kind == ColumnKind::Voltage) {
                value = readings.volts[i];
            } else if (column.kind == ColumnKind::Temperature) {
                if (readings.temperature[i]) value = readings.temperature[i]->celsius;
            } else if (readings.fan[i] && *readings.fan[i] > 0) {
                value = static_cast<float>(*readings.fan[i]);
            }
        }
        sample.values[static_cast<std::size_t>(c)] = value;
        if (row.warning || row.idleWarning) sample.warnings |= static_cast<std::uint16_t>(1u << c);
    }
    return sample;
}

ColumnLimits LimitsOf(const PanelRow &row) {
    ColumnLimits limits;
    switch (row.kind) {
    case RowKind::Voltage:
        limits.low = double(row.lowLimit) / kVoltScale;
        limits.high = double(row.highLimit) / kVoltScale;
        break;
    case RowKind::Temperature:
        limits.high = double(row.highLimit);
        break;
    case RowKind::Fan:
        if (row.limitEnabled) limits.low = double(row.lowLimit) * kFanStepRpm;
        break;
    }
    return limits;
}

}  // namespace corvmon
