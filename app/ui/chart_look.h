// What both History windows' charts share: the lines' colours and a
// chart drawn in the desktop's palette (light or dark), where the charts'
// own theme would stay white on a dark desktop.
#pragma once

#include <QColor>

class QChart;
class QPalette;

namespace corvmon::ui {

// One colour per line, none of them the warning red; they repeat after
// eleven.
QColor SeriesColour(int index);
// The warning periods' shading.
inline const QColor kWarningShade(255, 0, 0, 45);

// The chart's background, title, axis labels and grid in the palette's
// colours.
void LookLikeThePalette(QChart &chart, const QPalette &palette);

}  // namespace corvmon::ui
