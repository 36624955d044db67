// The panel's rows as history columns: which panel row each column shows,
// one tick's sample taken from the panel model after its passes, and the
// limits a plot draws beside a column.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <optional>

#include "history.h"
#include "panel_model.h"

namespace corvmon {

// The panel row that column `column` records.
const PanelRow &RowOfColumn(const PanelModel &model, int column);
// The column that records `row`; nullopt for the design's hidden rows.
std::optional<int> ColumnOfRow(const PanelRow &row);

// One tick as the passes left the panel: each row's reading (the voltage,
// the temperature in Celsius, the fan's rpm), a gap where the row shows no
// reading ("N/A", "Low", "Off", not yet evaluated, or nothing was read),
// and whether the row's warning is listed.
HistorySample SampleOfTick(const PanelModel &model, const TickReadings &readings);

// The limits a column's plot draws, in the unit the panel shows (volts,
// degrees of the panel's unit, rpm): a voltage has both, a temperature its
// high limit, a fan its low limit while its limit control is in use.
struct ColumnLimits {
    std::optional<double> low, high;
};
ColumnLimits LimitsOf(const PanelRow &row);

}  // namespace corvmon
