// The History window: plots of the chosen rows over the last 5 minutes,
// hour or day, and a table of every row's current value, minimum, maximum
// and mean.
//
// One chart per group of rows sharing an axis (the temperatures, the
// fans, and the voltages by their band of magnitude: the core voltages and
// the 1.5 V rail, the 3.3 V, 5 V and 12 V rails, the -12 V rail), in a
// scrolling area so the window fits a 1366 x 768 screen, each shown while
// at least one of its rows is chosen: every chosen row as a line in
// its own colour, broken where the row read "N/A", "Low" or "Off"; its
// limits as dashed horizontal lines; the periods in which its warning was
// listed shaded red. What the charts draw comes from the toolkit-free
// history (core/history_plot.h), thinned to the charts' width. Temperatures
// are shown in the unit the panel uses.
//
// The table's first column chooses the rows (its check boxes, each in its
// row's colour); "Reset" starts minimum, maximum and mean afresh; "Export…"
// saves the range shown as a CSV file (the log's columns) or as a PNG
// picture of the charts, each written atomically.
//
// Esc and Ctrl+W close it. The window has no parent (it stays as it is
// while the main window hides) and is deleted when closed: it updates once a tick while open and costs
// nothing while closed.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/history.h"
#include "core/history_plot.h"
#include "core/panel_model.h"
#include "core/wall_clock.h"

class QAbstractButton;
class QChart;
class QChartView;
class QDateTimeAxis;
class QTableWidget;
class QTableWidgetItem;
class QValueAxis;
class QLineSeries;
class QAreaSeries;

namespace corvmon::ui {

class HistoryWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Range : std::uint8_t { FiveMinutes, Hour, Day };

    // All four must outlive the window.
    HistoryWindow(const PanelModel &panel, const SettingsModel &settings, History &history,
                  const WallClock &clock);
    ~HistoryWindow() override;

    // The rows plotted, by history column (reading_columns.h).
    void Choose(const std::vector<int> &columns);
    std::vector<int> Chosen() const;

    void SetRange(Range range);
    Range ShownRange() const { return range_; }
    // The span the charts show since their last refresh: from and to, in
    // ms since the epoch (both included).
    std::pair<std::int64_t, std::int64_t> ShownSpan() const { return shown_; }

    // Draws the charts and fills the table from the history as it is now.
    void Refresh();

    // The range shown as CSV (header and one line per tick, the log's
    // columns) or as a PNG picture of the charts. False with *error set
    // when the file could not be written.
    bool ExportCsv(const QString &path, QString *error) const;
    bool ExportPng(const QString &path, QString *error);

    // The (first) chart of one kind of row, and the chart a row is drawn
    // in (for tests).
    QChart *Chart(ColumnKind kind) const;
    QChart *ChartOfColumn(int column) const;

signals:
    // The rows chosen changed (by Choose or the table's check boxes).
    void chosenChanged();

private:
    struct ColumnSeries {
        std::vector<QLineSeries *> lines;  // one per unbroken segment, grown as needed
        QLineSeries *low = nullptr;
        QLineSeries *high = nullptr;
        QLineSeries *warningTop = nullptr;
        QLineSeries *warningBottom = nullptr;
        QAreaSeries *warnings = nullptr;
    };
    struct KindChart {
        PlotGroup group;
        ColumnKind kind = ColumnKind::Voltage;
        QChartView *view = nullptr;
        QChart *chart = nullptr;
        QDateTimeAxis *time = nullptr;
        QValueAxis *value = nullptr;
    };

    void BuildCharts(QWidget *area);
    void BuildTable();
    QLineSeries *AddLine(int column, const QPen &pen, const QString &name);
    void RefreshCharts();
    void RefreshTable();
    void OnItemChanged(QTableWidgetItem *item);
    void ExportCommand();
    TemperatureUnit Unit() const;

    const PanelModel &panel_;
    const SettingsModel &settings_;
    History &history_;
    const WallClock &clock_;
    Range range_ = Range::FiveMinutes;
    std::pair<std::int64_t, std::int64_t> shown_{0, 0};

    QWidget *chartArea_ = nullptr;
    std::vector<KindChart> charts_;                        // a chart per group of rows
    std::array<std::size_t, kReadingColumnCount> chartOf_{};  // the chart each row is drawn in
    std::array<ColumnSeries, kReadingColumnCount> series_;
    std::array<bool, kReadingColumnCount> chosen_{};
    QTableWidget *table_ = nullptr;
    std::array<QAbstractButton *, 3> rangeButtons_{};
    bool filling_ = false;  // the table is being filled: its changes are not the user's
};

}  // namespace corvmon::ui
