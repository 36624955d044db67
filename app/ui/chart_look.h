// What both History windows' charts share: the lines' colours and a
// chart drawn in the desktop's palette (light or dark), where the charts'
// own theme would stay white on a dark desktop.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

#include <vector>

#include "core/history_plot.h"

#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QBoxLayout;
class QChart;
class QLineSeries;
class QPalette;
class QWidget;

namespace corvmon::ui {

// One colour per line, none of them the warning red; they repeat after
// eleven.
QColor SeriesColour(int index);
// The warning periods' shading.
inline const QColor kWarningShade(255, 0, 0, 45);

// The chart's background, title, axis labels and grid in the palette's
// colours.
void LookLikeThePalette(QChart &chart, const QPalette &palette);

// A plotted segment as a line's points (x: ms since the epoch), and a
// line's points replaced (nothing done for an empty line left empty).
QList<QPointF> Points(const std::vector<PlotPoint> &segment);
void SetPoints(QLineSeries *series, const QList<QPointF> &points);

// The ranges a History window shows: 5 min, 1 h, 24 h.
struct HistoryRange {
    const char *name, *text;
    std::int64_t ms;
    const char *timeFormat;
    int ticks;
};
inline constexpr std::array<HistoryRange, 3> kHistoryRanges{{
    {"Range5Min", "5 min", 5 * 60 * 1000, "HH:mm:ss", 6},
    {"Range1Hour", "1 h", 60 * 60 * 1000, "HH:mm", 7},
    {"Range24Hours", "24 h", 24 * 60 * 60 * 1000, "HH:mm", 7},
}};
// A checkable button per range in `row` (the first one checked), each
// calling `chosen` with its place; and Esc and Ctrl+W closing `window`.
std::array<QAbstractButton *, 3> AddRangeButtons(QWidget &window, QBoxLayout &row,
                                                 const std::function<void(std::size_t)> &chosen);

}  // namespace corvmon::ui
