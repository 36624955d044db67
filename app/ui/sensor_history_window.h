// The History window of the sensor set: any chosen sensors over the last
// 5 minutes, hour or day.
//
// On the left every sensor, a group per chip, each with a check box that
// chooses it (a filter line narrows the list); on the right a chart per
// group of lines that share an axis (core/history_plot.h: one kind, and
// for voltages one band of magnitude), each with a value axis scaled to
// its own lines, so a 1.0 V core and a 12 V rail both show how they move.
// Every chosen sensor is a line in its own colour, broken where it had no
// reading; its limits are dashed lines; the ticks of its warning are drawn
// in the panel's red. The charts sit in a scrolling area, so the window
// fits a 1366 x 768 screen whatever is chosen. Esc and Ctrl+W close it.
//
// The window has no parent and is deleted when closed; while open it is
// redrawn after each reading of the set.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/history_plot.h"
#include "core/wall_clock.h"

class QAbstractButton;
class QAreaSeries;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineEdit;
class QLineSeries;
class QTreeWidget;
class QTreeWidgetItem;
class QValueAxis;
class QVBoxLayout;

namespace corvmon::ui {

class SensorHub;

class SensorHistoryWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Range : std::uint8_t { FiveMinutes, Hour, Day };

    // Both must outlive the window.
    SensorHistoryWindow(SensorHub &hub, const WallClock &clock);
    ~SensorHistoryWindow() override;

    // The sensors plotted, by key.
    void Choose(const std::vector<std::string> &keys);
    std::vector<std::string> Chosen() const;

    void SetRange(Range range);
    Range ShownRange() const { return range_; }

    // The charts as they are drawn now (from the history as it is now).
    void Refresh();

    // The charts shown, top to bottom, and the one a sensor's line is in.
    std::vector<QChart *> Charts() const;
    QChart *ChartOf(const std::string &key) const;
    // The points of a sensor's lines (all its segments).
    int PointsOf(const std::string &key) const;

signals:
    void chosenChanged();

private:
    struct Line {
        std::string key;
        int colour = 0;
        std::vector<QLineSeries *> segments;
        QLineSeries *low = nullptr, *high = nullptr;
        QLineSeries *warningTop = nullptr, *warningBottom = nullptr;  // the area between them: its warnings
    };
    struct GroupChart {
        PlotGroup group;
        QChartView *view = nullptr;
        QChart *chart = nullptr;
        QDateTimeAxis *time = nullptr;
        QValueAxis *value = nullptr;
        std::vector<Line> lines;
    };

    void FillChoices();
    void OnChoiceChanged(QTreeWidgetItem *item);
    void BuildCharts();
    QLineSeries *AddSeries(GroupChart &g, const QPen &pen, const QString &name, bool inLegend);
    void FilterChoices(const QString &text);
    void ShowSwatches();

    SensorHub &hub_;
    const WallClock &clock_;
    Range range_ = Range::FiveMinutes;
    std::vector<std::string> chosen_;  // in the order chosen
    std::map<std::string, int> colours_;
    QTreeWidget *choices_ = nullptr;
    QLineEdit *filter_ = nullptr;
    QWidget *chartArea_ = nullptr;
    QVBoxLayout *chartLayout_ = nullptr;
    std::vector<GroupChart> charts_;
    std::array<QAbstractButton *, 3> rangeButtons_{};
    std::size_t choicesFor_ = 0;  // sensors the list was filled for
    bool filling_ = false;
};

}  // namespace corvmon::ui
