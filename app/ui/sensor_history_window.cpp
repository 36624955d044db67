#include "sensor_history_window.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/sensor_history.h"
#include "core/sensor_presentation.h"
#include "chart_look.h"
#include "row_widgets.h"
#include "sensor_hub.h"
#include "window_size.h"

namespace corvmon::ui {

using corvane::sensors::Sensor;

namespace {


constexpr int kChartHeight = 220;

// The least span of a value axis, so a flat line is not magnified into noise.
double LeastSpan(corvane::sensors::Kind kind) {
    using corvane::sensors::Kind;
    switch (kind) {
    case Kind::Voltage: return 0.05;
    case Kind::Temperature: return 4.0;
    case Kind::Fan: return 200.0;
    case Kind::Power: return 2.0;
    case Kind::Current: return 0.2;
    case Kind::Humidity: return 5.0;
    default: return 1.0;
    }
}

// The value a line usually has, for its group: the last reading, else the
// middle of its limits.
double Typical(const Sensor &s) {
    if (s.value) return *s.value;
    if (s.thresholds.low && s.thresholds.high) return (*s.thresholds.low + *s.thresholds.high) / 2;
    if (s.thresholds.high) return *s.thresholds.high;
    return s.thresholds.low.value_or(0.0);
}

}  // namespace

SensorHistoryWindow::SensorHistoryWindow(SensorHub &hub, const WallClock &clock) : hub_(hub), clock_(clock) {
    setObjectName(QStringLiteral("SensorHistoryWindow"));
    setWindowTitle(QStringLiteral("Sensor history"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout;
    rangeButtons_ = AddRangeButtons(*this, *controls, [this](std::size_t r) { SetRange(static_cast<Range>(r)); });
    controls->addStretch(1);
    layout->addLayout(controls);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("SensorHistorySplitter"));
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    filter_ = new QLineEdit(left);
    filter_->setObjectName(QStringLiteral("SensorChoiceFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, this, &SensorHistoryWindow::FilterChoices);
    leftLayout->addWidget(filter_);
    choices_ = new QTreeWidget(left);
    choices_->setObjectName(QStringLiteral("SensorChoice"));
    choices_->setHeaderHidden(true);
    choices_->setColumnCount(1);
    leftLayout->addWidget(choices_, 1);
    connect(choices_, &QTreeWidget::itemChanged, this, &SensorHistoryWindow::OnChoiceChanged);

    auto *scroll = new QScrollArea(splitter);
    scroll->setObjectName(QStringLiteral("SensorCharts"));
    scroll->setWidgetResizable(true);
    chartArea_ = new QWidget(scroll);
    chartArea_->setObjectName(QStringLiteral("SensorChartArea"));
    chartLayout_ = new QVBoxLayout(chartArea_);
    chartLayout_->setContentsMargins(0, 0, 0, 0);
    chartLayout_->addStretch(1);
    scroll->setWidget(chartArea_);
    splitter->addWidget(left);
    splitter->addWidget(scroll);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    FillChoices();
    connect(&hub_, &SensorHub::read, this, [this] {
        if (hub_.sensors().size() != choicesFor_) FillChoices();
        Refresh();
    });

    // Within the screen: at most nine tenths of it each way.
    const QSize size = FitOnScreen(*this, QSize(1040, 680));
    splitter->setSizes({size.width() / 4, size.width() * 3 / 4});
}

SensorHistoryWindow::~SensorHistoryWindow() = default;

void SensorHistoryWindow::FillChoices() {
    filling_ = true;
    choices_->clear();
    const auto &sensors = hub_.sensors();
    choicesFor_ = sensors.size();
    for (const auto &chip : hub_.set().chips()) {
        QTreeWidgetItem *group = nullptr;
        for (const Sensor &s : sensors) {
            if (s.chipKey != chip.info.key) continue;
            if (!group) {
                group = new QTreeWidgetItem(choices_, {Q(hub_.HeadingOf(chip.info.key))});
                group->setFlags(Qt::ItemIsEnabled);
            }
            auto *item = new QTreeWidgetItem(group, {Q(s.name)});
            item->setData(0, Qt::UserRole, Q(s.key));
            item->setToolTip(0, Q(s.key));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            const bool chosen = std::find(chosen_.begin(), chosen_.end(), s.key) != chosen_.end();
            item->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
        }
    }
    choices_->expandAll();
    filling_ = false;
    FilterChoices(filter_->text());
    // Room for the longest name and heading, within reason.
    int widest = 0;
    for (int g = 0; g < choices_->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = choices_->topLevelItem(g);
        widest = std::max(widest, choices_->fontMetrics().horizontalAdvance(group->text(0)) + choices_->indentation());
        for (int k = 0; k < group->childCount(); ++k)
            widest = std::max(widest, choices_->fontMetrics().horizontalAdvance(group->child(k)->text(0)) +
                                          2 * choices_->indentation() + 40);
    }
    choices_->setMinimumWidth(std::min(widest + 24, 300));
    ShowSwatches();
}

void SensorHistoryWindow::ShowSwatches() {
    // A chosen sensor's item carries its line's colour.
    for (int g = 0; g < choices_->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = choices_->topLevelItem(g);
        for (int k = 0; k < group->childCount(); ++k) {
            QTreeWidgetItem *item = group->child(k);
            const auto colour = colours_.find(item->data(0, Qt::UserRole).toString().toStdString());
            const bool chosen = item->checkState(0) == Qt::Checked && colour != colours_.end();
            QPixmap swatch(10, 10);
            swatch.fill(chosen ? SeriesColour(colour->second) : QColor(Qt::transparent));
            const bool was = filling_;
            filling_ = true;
            item->setIcon(0, QIcon(swatch));
            filling_ = was;
        }
    }
}

void SensorHistoryWindow::FilterChoices(const QString &text) {
    for (int g = 0; g < choices_->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = choices_->topLevelItem(g);
        bool any = false;
        for (int k = 0; k < group->childCount(); ++k) {
            QTreeWidgetItem *item = group->child(k);
            const bool match = text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive) ||
                               group->text(0).contains(text, Qt::CaseInsensitive) ||
                               item->data(0, Qt::UserRole).toString().contains(text, Qt::CaseInsensitive);
            item->setHidden(!match);
            any = any || match;
        }
        group->setHidden(!any);
    }
}

void SensorHistoryWindow::OnChoiceChanged(QTreeWidgetItem *item) {
    if (filling_) return;
    const std::string key = item->data(0, Qt::UserRole).toString().toStdString();
    if (key.empty()) return;
    const auto found = std::find(chosen_.begin(), chosen_.end(), key);
    if (item->checkState(0) == Qt::Checked && found == chosen_.end()) chosen_.push_back(key);
    if (item->checkState(0) != Qt::Checked && found != chosen_.end()) chosen_.erase(found);
    BuildCharts();
    emit chosenChanged();
}

void SensorHistoryWindow::Choose(const std::vector<std::string> &keys) {
    chosen_.clear();
    for (const std::string &key : keys) {
        if (hub_.set().Find(key) && std::find(chosen_.begin(), chosen_.end(), key) == chosen_.end())
            chosen_.push_back(key);
    }
    FillChoices();
    BuildCharts();
    emit chosenChanged();
}

std::vector<std::string> SensorHistoryWindow::Chosen() const { return chosen_; }

void SensorHistoryWindow::SetRange(Range range) {
    range_ = range;
    rangeButtons_[static_cast<std::size_t>(range)]->setChecked(true);
    Refresh();
}

QLineSeries *SensorHistoryWindow::AddSeries(GroupChart &g, const QPen &pen, const QString &name, bool inLegend) {
    auto *series = new QLineSeries;
    series->setName(name);
    series->setPen(pen);
    g.chart->addSeries(series);
    series->attachAxis(g.time);
    series->attachAxis(g.value);
    if (!inLegend) {
        for (QLegendMarker *marker : g.chart->legend()->markers(series)) marker->setVisible(false);
    }
    return series;
}

void SensorHistoryWindow::BuildCharts() {
    for (GroupChart &g : charts_) delete g.view;
    charts_.clear();
    const TemperatureUnit unit = hub_.Unit();
    // The groups in the order of their first chosen line.
    for (const std::string &key : chosen_) {
        const Sensor *s = hub_.set().Find(key);
        if (!s) continue;
        const PlotGroup group = PlotGroupOf(s->kind, Typical(*s));
        auto it = std::find_if(charts_.begin(), charts_.end(), [&](const GroupChart &g) { return g.group == group; });
        if (it == charts_.end()) {
            GroupChart g;
            g.group = group;
            g.chart = new QChart;
            g.chart->setTitle(Q(PlotGroupTitle(group, SensorUnit(s->kind, unit))));
            g.chart->setMargins(QMargins(4, 2, 4, 2));
            g.chart->setBackgroundRoundness(0);
            g.chart->setLocalizeNumbers(true);
            g.chart->legend()->setAlignment(Qt::AlignBottom);
            g.time = new QDateTimeAxis(g.chart);
            g.value = new QValueAxis(g.chart);
            g.chart->addAxis(g.time, Qt::AlignBottom);
            g.chart->addAxis(g.value, Qt::AlignLeft);
            LookLikeThePalette(*g.chart, palette());
            g.view = new QChartView(g.chart, chartArea_);
            g.view->setObjectName(QStringLiteral("SensorChart_%1").arg(charts_.size()));
            g.view->setRenderHint(QPainter::Antialiasing);
            g.view->setMinimumHeight(kChartHeight);
            chartLayout_->insertWidget(chartLayout_->count() - 1, g.view);
            charts_.push_back(g);
            it = charts_.end() - 1;
        }
        if (!colours_.count(key)) colours_[key] = static_cast<int>(colours_.size());
        Line line;
        line.key = key;
        line.colour = colours_[key];
        const QColor colour = SeriesColour(line.colour);
        const QString name = Q(s->name);
        QPen limit(colour, 1, Qt::DashLine);
        line.low = AddSeries(*it, limit, name + QStringLiteral(" low limit"), false);
        line.high = AddSeries(*it, limit, name + QStringLiteral(" high limit"), false);
        // The shading first, so the lines lie on top of it.
        line.warningTop = new QLineSeries(this);
        line.warningBottom = new QLineSeries(this);
        auto *shade = new QAreaSeries(line.warningTop, line.warningBottom);
        shade->setName(name + QStringLiteral(" warnings"));
        shade->setPen(Qt::NoPen);
        shade->setBrush(kWarningShade);
        it->chart->addSeries(shade);
        shade->attachAxis(it->time);
        shade->attachAxis(it->value);
        for (QLegendMarker *marker : it->chart->legend()->markers(shade)) marker->setVisible(false);
        line.segments.push_back(AddSeries(*it, QPen(colour, 1.5), name, true));
        it->lines.push_back(std::move(line));
    }
    // A legend for a few lines; with more their names are the list's,
    // beside their colours.
    for (GroupChart &g : charts_) g.chart->legend()->setVisible(g.lines.size() <= 6);
    ShowSwatches();
    Refresh();
}

void SensorHistoryWindow::Refresh() {
    const HistoryRange &range = kHistoryRanges[static_cast<std::size_t>(range_)];
    const std::int64_t to =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count();
    const std::int64_t from = to - range.ms;
    const TemperatureUnit unit = hub_.Unit();
    const SensorHistory &history = hub_.history();
    for (GroupChart &g : charts_) {
        const int width = static_cast<int>(g.chart->plotArea().width());
        const int buckets = std::max((width > 0 ? width : g.view->width() - 80) / 2, 100);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        std::vector<ColumnPlot> plots;
        std::vector<std::pair<std::optional<double>, std::optional<double>>> limits;
        for (const Line &line : g.lines) {
            const Sensor *s = hub_.set().Find(line.key);
            const int ring = history.RingOf(line.key);
            plots.push_back(s && ring >= 0 ? PlotSensor(history, ring, s->kind, unit, from, to, buckets) : ColumnPlot{});
            std::optional<double> lo, hi;
            if (s && s->thresholds.low) lo = ToShown(s->kind, *s->thresholds.low, unit);
            if (s && s->thresholds.high) hi = ToShown(s->kind, *s->thresholds.high, unit);
            limits.emplace_back(lo, hi);
            low = std::min(low, plots.back().low);
            high = std::max(high, plots.back().high);
        }
        // A limit widens the axis only where it lies within the lines' own
        // span of them, so a drive's limit of 85 °C does not flatten a line
        // at 35 °C, while a limit a line comes close to is in view.
        if (low <= high) {
            const double span = std::max(high - low, LeastSpan(g.group.kind));
            for (const auto &[lo, hi] : limits) {
                for (const auto &v : {lo, hi}) {
                    if (v && *v >= low - span && *v <= high + span) {
                        low = std::min(low, *v);
                        high = std::max(high, *v);
                    }
                }
            }
        } else {
            low = high = 0;
        }
        const double least = LeastSpan(g.group.kind);
        if (high - low < least) {
            const double middle = (low + high) / 2;
            low = middle - least / 2;
            high = middle + least / 2;
        }
        const double pad = (high - low) * 0.06;
        const double labelHeight = QFontMetricsF(g.value->labelsFont()).height();
        const double plotHeight = g.chart->plotArea().height();
        const int steps = plotHeight > 0 ? std::clamp(int(plotHeight / (labelHeight * 1.8)), 2, 8) : 4;
        // Never below what the kind can read: a stopped fan sits on the axis.
        const double floor = ToShown(g.group.kind, corvane::sensors::PossibleRange(g.group.kind).low, unit);
        const AxisScale scale = RoundAxis(std::max(low - pad, floor), high + pad, steps);
        g.value->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
        g.value->setTickCount(scale.ticks);
        g.value->setRange(scale.min, scale.max);
        const Sensor *first = g.lines.empty() ? nullptr : hub_.set().Find(g.lines.front().key);
        g.value->setTitleText(first ? Q(SensorUnit(first->kind, unit)) : QString());
        g.time->setFormat(QLatin1String(range.timeFormat));
        // As many time labels as the plot's width holds.
        const double timeLabel = QFontMetricsF(g.time->labelsFont()).horizontalAdvance(QLatin1String(range.timeFormat)) * 1.5;
        const double plotWidth = g.chart->plotArea().width();
        g.time->setTickCount(plotWidth > 0 ? std::clamp(int(plotWidth / timeLabel) + 1, 2, range.ticks) : range.ticks);
        g.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));

        for (std::size_t n = 0; n < g.lines.size(); ++n) {
            Line &line = g.lines[n];
            const ColumnPlot &plot = plots[n];
            while (line.segments.size() < plot.segments.size())
                line.segments.push_back(AddSeries(g, line.segments.front()->pen(), line.segments.front()->name(), false));
            for (std::size_t k = 0; k < line.segments.size(); ++k)
                SetPoints(line.segments[k], k < plot.segments.size() ? Points(plot.segments[k]) : QList<QPointF>());
            const auto flat = [&](const std::optional<double> &value) {
                return value ? QList<QPointF>{QPointF(double(from), *value), QPointF(double(to), *value)} : QList<QPointF>();
            };
            SetPoints(line.low, flat(limits[n].first));
            SetPoints(line.high, flat(limits[n].second));
            // Its warning periods shaded over the axis's whole height.
            QList<QPointF> top, bottom;
            for (const PlotSpan &span : plot.warnings) {
                top << QPointF(double(span.from), scale.min) << QPointF(double(span.from), scale.max)
                    << QPointF(double(span.to), scale.max) << QPointF(double(span.to), scale.min);
            }
            if (!top.isEmpty()) bottom << QPointF(top.front().x(), scale.min) << QPointF(top.back().x(), scale.min);
            SetPoints(line.warningTop, top);
            SetPoints(line.warningBottom, bottom);
        }
    }
}

std::vector<QChart *> SensorHistoryWindow::Charts() const {
    std::vector<QChart *> charts;
    for (const GroupChart &g : charts_) charts.push_back(g.chart);
    return charts;
}

QChart *SensorHistoryWindow::ChartOf(const std::string &key) const {
    for (const GroupChart &g : charts_) {
        for (const Line &line : g.lines)
            if (line.key == key) return g.chart;
    }
    return nullptr;
}

int SensorHistoryWindow::PointsOf(const std::string &key) const {
    int n = 0;
    for (const GroupChart &g : charts_) {
        for (const Line &line : g.lines) {
            if (line.key != key) continue;
            for (const QLineSeries *segment : line.segments) n += static_cast<int>(segment->count());
        }
    }
    return n;
}

}  // namespace corvmon::ui
