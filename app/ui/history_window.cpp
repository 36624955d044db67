#include "history_window.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFontMetricsF>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QGuiApplication>
#include <QSplitter>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/evaluation.h"
#include "core/history_plot.h"
#include "core/history_sample.h"
#include "chart_look.h"
#include "row_widgets.h"

namespace corvmon::ui {

namespace {

// One colour per row, none of them the warning red.
QColor ColourOf(int column) { return SeriesColour(column); }

corvane::sensors::Kind SensorKindOf(ColumnKind kind) {
    using corvane::sensors::Kind;
    return kind == ColumnKind::Voltage ? Kind::Voltage : kind == ColumnKind::Temperature ? Kind::Temperature : Kind::Fan;
}

// The chart a row is drawn in: one per kind, and the voltages by their
// band of magnitude (the middle of the row's limits), so the 1.5 V and the
// 12 V rails each get an axis of their own.
PlotGroup GroupOfColumn(const PanelModel &panel, int column) {
    const ColumnKind kind = kReadingColumns[static_cast<std::size_t>(column)].kind;
    double typical = 0;
    if (kind == ColumnKind::Voltage) {
        const ColumnLimits limits = LimitsOf(RowOfColumn(panel, column));
        if (limits.low && limits.high) typical = (*limits.low + *limits.high) / 2;
    }
    return PlotGroupOf(SensorKindOf(kind), typical);
}

// The object name of a group's chart: "VoltageChart" for the voltages up
// to 2.5 V, "VoltageChart3V", "VoltageChart5V", "VoltageChart12V",
// "VoltageChartHigh", "VoltageChartNegative"; "TemperatureChart", "FanChart".
QString ChartName(const PlotGroup &group) {
    using corvane::sensors::Kind;
    if (group.kind == Kind::Temperature) return QStringLiteral("TemperatureChart");
    if (group.kind == Kind::Fan) return QStringLiteral("FanChart");
    static const char *kBands[] = {"Negative", "", "3V", "5V", "12V", "High"};
    return QStringLiteral("VoltageChart") + QLatin1String(kBands[std::clamp(group.band + 1, 0, 5)]);
}


enum TableColumn { kRowColumn, kCurrentColumn, kMinColumn, kMaxColumn, kMeanColumn, kUnitColumn, kTableColumns };

const ReadingColumn &ColumnOf(int c) { return kReadingColumns[static_cast<std::size_t>(c)]; }

// Digits after the point in the table: as the panel shows each kind.
int TableDecimals(ColumnKind kind) {
    return kind == ColumnKind::Voltage ? 2 : kind == ColumnKind::Temperature ? 1 : 0;
}

// The least span of a chart's value axis, so a flat line is not magnified.
double LeastSpan(ColumnKind kind) {
    return kind == ColumnKind::Voltage ? 0.2 : kind == ColumnKind::Temperature ? 4.0 : 400.0;
}

QString UnitLabel(ColumnKind kind, TemperatureUnit unit) {
    if (kind == ColumnKind::Temperature) return unit == TemperatureUnit::Celsius ? QStringLiteral("°C") : QStringLiteral("°F");
    return QString::fromLatin1(UnitText(kind, unit));
}

QIcon Swatch(const QColor &colour) {
    QPixmap picture(12, 12);
    picture.fill(colour);
    return QIcon(picture);
}

}  // namespace

HistoryWindow::HistoryWindow(const PanelModel &panel, const SettingsModel &settings, History &history,
                             const WallClock &clock)
    : panel_(panel), settings_(settings), history_(history), clock_(clock) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("History"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout;
    rangeButtons_ = AddRangeButtons(*this, *controls, [this](std::size_t r) { SetRange(static_cast<Range>(r)); });
    controls->addStretch(1);
    auto *reset = new QPushButton(QStringLiteral("&Reset minimum, maximum, mean"), this);
    reset->setObjectName(QStringLiteral("ResetStatistics"));
    connect(reset, &QPushButton::clicked, this, [this] {
        history_.ResetStats();
        RefreshTable();
    });
    controls->addWidget(reset);
    auto *exportButton = new QPushButton(QStringLiteral("&Export…"), this);
    exportButton->setObjectName(QStringLiteral("ExportHistory"));
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::ExportCommand);
    controls->addWidget(exportButton);
    layout->addLayout(controls);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("HistorySplitter"));
    // The charts scroll, so the window fits a small screen however many
    // are shown.
    auto *scroll = new QScrollArea(splitter);
    scroll->setObjectName(QStringLiteral("HistoryChartScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    chartArea_ = new QWidget(scroll);
    chartArea_->setObjectName(QStringLiteral("HistoryCharts"));
    BuildCharts(chartArea_);
    scroll->setWidget(chartArea_);
    table_ = new QTableWidget(kReadingColumnCount, kTableColumns, splitter);
    table_->setObjectName(QStringLiteral("HistoryTable"));
    BuildTable();
    splitter->addWidget(scroll);
    splitter->addWidget(table_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    // Within the screen: a 1366 x 768 laptop's less its panel.
    QSize size(900, 700);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    Choose({});
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::BuildCharts(QWidget *area) {
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    // A chart per group, in the order of the rows' kinds and bands.
    std::vector<PlotGroup> groups;
    for (int c = 0; c < kReadingColumnCount; ++c) groups.push_back(GroupOfColumn(panel_, c));
    std::vector<PlotGroup> order = groups;
    std::sort(order.begin(), order.end(), [](const PlotGroup &a, const PlotGroup &b) {
        // Voltages from the lowest band up, the negative ones last.
        const auto rank = [](const PlotGroup &g) { return std::pair(static_cast<int>(g.kind), g.band < 0 ? 99 : g.band); };
        return rank(a) < rank(b);
    });
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (const PlotGroup &group : order) {
        KindChart k;
        k.group = group;
        k.chart = new QChart;
        const ColumnKind kind = group.kind == corvane::sensors::Kind::Voltage ? ColumnKind::Voltage
                                : group.kind == corvane::sensors::Kind::Temperature ? ColumnKind::Temperature
                                                                                    : ColumnKind::Fan;
        k.kind = kind;
        k.chart->setTitle(group.kind == corvane::sensors::Kind::Voltage ? Q(PlotGroupTitle(group, "V"))
                          : kind == ColumnKind::Temperature ? QStringLiteral("Temperatures")
                                                            : QStringLiteral("Fans"));
        k.chart->legend()->hide();
        k.chart->setMargins(QMargins(4, 2, 4, 2));
        k.chart->setBackgroundRoundness(0);
        k.chart->setLocalizeNumbers(true);  // the user's decimal separator, as the panel shows it
        k.time = new QDateTimeAxis(k.chart);
        k.value = new QValueAxis(k.chart);
        k.chart->addAxis(k.time, Qt::AlignBottom);
        k.chart->addAxis(k.value, Qt::AlignLeft);
        LookLikeThePalette(*k.chart, palette());
        k.view = new QChartView(k.chart, area);
        k.view->setObjectName(ChartName(group));
        k.view->setRenderHint(QPainter::Antialiasing);
        k.view->setMinimumHeight(150);
        layout->addWidget(k.view);
        charts_.push_back(k);
    }
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const auto at = std::find_if(charts_.begin(), charts_.end(),
                                     [&](const KindChart &k) { return k.group == groups[static_cast<std::size_t>(c)]; });
        chartOf_[static_cast<std::size_t>(c)] = static_cast<std::size_t>(at - charts_.begin());
    }
    for (int c = 0; c < kReadingColumnCount; ++c) {
        ColumnSeries &s = series_[static_cast<std::size_t>(c)];
        const QString name = QString::fromLatin1(ColumnOf(c).name);
        const QColor colour = ColourOf(c);
        // Shading first, so the lines lie on top of it.
        s.warningTop = new QLineSeries(this);
        s.warningBottom = new QLineSeries(this);
        s.warnings = new QAreaSeries(s.warningTop, s.warningBottom);
        s.warnings->setName(name + QStringLiteral(" warnings"));
        s.warnings->setPen(Qt::NoPen);
        s.warnings->setBrush(kWarningShade);
        KindChart &k = charts_[chartOf_[static_cast<std::size_t>(c)]];
        k.chart->addSeries(s.warnings);
        s.warnings->attachAxis(k.time);
        s.warnings->attachAxis(k.value);
        QPen limit(colour, 1, Qt::DashLine);
        s.low = AddLine(c, limit, name + QStringLiteral(" low limit"));
        s.high = AddLine(c, limit, name + QStringLiteral(" high limit"));
        s.lines.push_back(AddLine(c, QPen(colour, 1.5), name));
    }
}

QLineSeries *HistoryWindow::AddLine(int column, const QPen &pen, const QString &name) {
    KindChart &k = charts_[chartOf_[static_cast<std::size_t>(column)]];
    auto *series = new QLineSeries;
    series->setName(name);
    series->setPen(pen);
    k.chart->addSeries(series);
    series->attachAxis(k.time);
    series->attachAxis(k.value);
    return series;
}

void HistoryWindow::BuildTable() {
    table_->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Current"), QStringLiteral("Minimum"),
                                       QStringLiteral("Maximum"), QStringLiteral("Mean"), QStringLiteral("Unit")});
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    filling_ = true;
    for (int c = 0; c < kReadingColumnCount; ++c) {
        auto *name = new QTableWidgetItem(Swatch(ColourOf(c)),
                                          QString::fromLatin1(ColumnOf(c).name));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(Qt::Unchecked);
        table_->setItem(c, kRowColumn, name);
        for (int t = kCurrentColumn; t < kTableColumns; ++t) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled);
            item->setTextAlignment(t == kUnitColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(c, t, item);
        }
    }
    filling_ = false;
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(kRowColumn, QHeaderView::ResizeToContents);
    // A few rows at least; the rest scroll on a small screen.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             4 * table_->verticalHeader()->defaultSectionSize() + 4);
    connect(table_, &QTableWidget::itemChanged, this, &HistoryWindow::OnItemChanged);
}

void HistoryWindow::Choose(const std::vector<int> &columns) {
    chosen_.fill(false);
    for (int c : columns)
        if (c >= 0 && c < kReadingColumnCount) chosen_[static_cast<std::size_t>(c)] = true;
    filling_ = true;
    for (int c = 0; c < kReadingColumnCount; ++c)
        table_->item(c, kRowColumn)->setCheckState(chosen_[static_cast<std::size_t>(c)] ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    Refresh();
    emit chosenChanged();
}

std::vector<int> HistoryWindow::Chosen() const {
    std::vector<int> columns;
    for (int c = 0; c < kReadingColumnCount; ++c)
        if (chosen_[static_cast<std::size_t>(c)]) columns.push_back(c);
    return columns;
}

void HistoryWindow::OnItemChanged(QTableWidgetItem *item) {
    if (filling_ || item->column() != kRowColumn) return;
    chosen_[static_cast<std::size_t>(item->row())] = item->checkState() == Qt::Checked;
    RefreshCharts();
    emit chosenChanged();
}

void HistoryWindow::SetRange(Range range) {
    range_ = range;
    rangeButtons_[static_cast<std::size_t>(range)]->setChecked(true);
    RefreshCharts();
}

TemperatureUnit HistoryWindow::Unit() const { return TemperatureUnitOf(settings_.current.TempUnit); }

QChart *HistoryWindow::Chart(ColumnKind kind) const {
    for (const KindChart &k : charts_)
        if (k.kind == kind) return k.chart;
    return nullptr;
}

QChart *HistoryWindow::ChartOfColumn(int column) const {
    return charts_[chartOf_[static_cast<std::size_t>(column)]].chart;
}

void HistoryWindow::Refresh() {
    RefreshCharts();
    RefreshTable();
}

void HistoryWindow::RefreshCharts() {
    const HistoryRange &range = kHistoryRanges[static_cast<std::size_t>(range_)];
    const std::int64_t to =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count();
    const std::int64_t from = to - range.ms;
    shown_ = {from, to};
    const TemperatureUnit unit = Unit();
    for (std::size_t g = 0; g < charts_.size(); ++g) {
        KindChart &k = charts_[g];
        const ColumnKind kind = k.kind;
        // A slice per two pixels of the plot: a point a pixel, the lowest
        // and the highest of each slice.
        const int width = static_cast<int>(k.chart->plotArea().width());
        const int buckets = std::max((width > 0 ? width : k.view->width() - 80) / 2, 100);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        bool any = false;
        std::array<ColumnPlot, kReadingColumnCount> plots;
        std::array<ColumnLimits, kReadingColumnCount> limits;
        for (int c = 0; c < kReadingColumnCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (chartOf_[i] != g || !chosen_[i]) continue;
            any = true;
            plots[i] = PlotColumn(history_, c, unit, from, to, buckets);
            limits[i] = LimitsOf(RowOfColumn(panel_, c));
            low = std::min({low, plots[i].low, limits[i].low.value_or(low), limits[i].high.value_or(low)});
            high = std::max({high, plots[i].high, limits[i].low.value_or(high), limits[i].high.value_or(high)});
        }
        k.view->setVisible(any);
        if (!(low <= high)) low = high = 0;
        const double least = LeastSpan(kind);
        if (high - low < least) {
            const double middle = (low + high) / 2;
            low = middle - least / 2;
            high = middle + least / 2;
        }
        const double pad = (high - low) * 0.06;
        // Round numbers on the axis; the shading spans the axis as it is then.
        // As many labels as the plot's height holds without crowding them
        // (the charts elide labels that have too little room).
        const double labelHeight = QFontMetricsF(k.value->labelsFont()).height();
        const double plotHeight = k.chart->plotArea().height();
        const int steps = plotHeight > 0 ? std::clamp(int(plotHeight / (labelHeight * 1.8)), 2, 8) : 4;
        const AxisScale scale = RoundAxis(low - pad, high + pad, steps);
        k.value->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
        k.value->setTickCount(scale.ticks);
        k.value->setRange(scale.min, scale.max);
        low = scale.min;
        high = scale.max;
        k.value->setTitleText(UnitLabel(kind, unit));
        k.time->setFormat(QLatin1String(range.timeFormat));
        k.time->setTickCount(range.ticks);
        k.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));

        for (int c = 0; c < kReadingColumnCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (chartOf_[i] != g) continue;
            ColumnSeries &s = series_[i];
            const ColumnPlot &plot = plots[i];
            // Each unbroken segment is a line of its own.
            while (s.lines.size() < plot.segments.size()) s.lines.push_back(AddLine(c, s.lines.front()->pen(), s.lines.front()->name()));
            for (std::size_t n = 0; n < s.lines.size(); ++n)
                SetPoints(s.lines[n], n < plot.segments.size() ? Points(plot.segments[n]) : QList<QPointF>());
            const auto flat = [&](const std::optional<double> &value) {
                return value ? QList<QPointF>{QPointF(double(from), *value), QPointF(double(to), *value)}
                             : QList<QPointF>();
            };
            SetPoints(s.low, flat(limits[i].low));
            SetPoints(s.high, flat(limits[i].high));
            QList<QPointF> top, bottom;
            for (const PlotSpan &span : plot.warnings) {
                top << QPointF(double(span.from), low) << QPointF(double(span.from), high)
                    << QPointF(double(span.to), high) << QPointF(double(span.to), low);
            }
            if (!top.isEmpty()) bottom << QPointF(top.front().x(), low) << QPointF(top.back().x(), low);
            SetPoints(s.warningTop, top);
            SetPoints(s.warningBottom, bottom);
        }
    }
}

void HistoryWindow::RefreshTable() {
    const TemperatureUnit unit = Unit();
    const std::string &point = panel_.DecimalPoint();
    const std::size_t size = history_.Size();
    filling_ = true;
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const ReadingColumn &column = ColumnOf(c);
        const int decimals = TableDecimals(column.kind);
        const auto text = [&](double stored) {
            return std::isnan(stored) ? QString()
                                      : Q(FormatFixed(InUnit(column.kind, float(stored), unit), decimals, point));
        };
        QString current;
        if (size > 0) {
            const float latest = history_.Value(c, size - 1);
            const PanelRow &row = RowOfColumn(panel_, c);
            // A gap shows what the row shows ("N/A", "Low", "Off").
            current = IsGap(latest) ? (row.state == RowState::Reading ? QString() : Q(row.statusText)) : text(latest);
        }
        const RowStats &stats = history_.Stats(c);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        table_->item(c, kCurrentColumn)->setText(current);
        table_->item(c, kMinColumn)->setText(text(stats.Empty() ? nan : stats.min));
        table_->item(c, kMaxColumn)->setText(text(stats.Empty() ? nan : stats.max));
        table_->item(c, kMeanColumn)->setText(text(stats.Mean()));
        table_->item(c, kUnitColumn)->setText(UnitLabel(column.kind, unit));
    }
    filling_ = false;
}

bool HistoryWindow::ExportCsv(const QString &path, QString *error) const {
    const auto [from, to] = ShownSpan();
    const TemperatureUnit unit = Unit();
    std::string text = CsvHeader(unit);
    const std::size_t last = history_.LowerBound(to + 1);
    ReadingValues values{};
    for (std::size_t i = history_.LowerBound(from); i < last; ++i) {
        for (int c = 0; c < kReadingColumnCount; ++c) values[static_cast<std::size_t>(c)] = history_.Value(c, i);
        const std::chrono::system_clock::time_point time{std::chrono::milliseconds{history_.Time(i)}};
        text += CsvLine(clock_.Local(time), values, unit);
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
        file.commit())
        return true;
    if (error) *error = file.errorString();
    return false;
}

bool HistoryWindow::ExportPng(const QString &path, QString *error) {
    const QPixmap picture = chartArea_->grab();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit()) return true;
    if (error) *error = file.error() == QFileDevice::NoError ? QStringLiteral("the picture could not be made") : file.errorString();
    return false;
}

void HistoryWindow::ExportCommand() {
    QString filter;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export history"), QDir::home().filePath(QStringLiteral("corvmon-history-%1.csv").arg(stamp)),
        QStringLiteral("CSV files (*.csv);;PNG pictures (*.png)"), &filter);
    if (path.isEmpty()) return;
    const bool png = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ||
                     (filter.contains(QStringLiteral("png")) && !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive));
    if (png && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    QString error;
    if (!(png ? ExportPng(path, &error) : ExportCsv(path, &error)))
        QMessageBox::warning(this, QStringLiteral("Export history"),
                             QStringLiteral("%1 could not be written: %2").arg(path, error));
}

}  // namespace corvmon::ui
