#include "chart_look.h"

#include <QAbstractAxis>
#include <QChart>
#include <QLegend>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QKeySequence>
#include <QLineSeries>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include <array>

namespace corvmon::ui {

QColor SeriesColour(int index) {
    static const std::array<QColor, 11> kColours{{
        QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
        QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
        QColor(0x17, 0xbe, 0xcf), QColor(0x39, 0x3b, 0x79), QColor(0xad, 0x49, 0x4a),
    }};
    const auto n = static_cast<std::size_t>(index < 0 ? 0 : index) % kColours.size();
    return kColours[n];
}

void LookLikeThePalette(QChart &chart, const QPalette &palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(50);
    chart.setBackgroundBrush(base);
    chart.setPlotAreaBackgroundVisible(false);
    chart.setTitleBrush(text);
    chart.legend()->setLabelColor(text);
    for (QAbstractAxis *axis : chart.axes()) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(text);
        axis->setGridLineColor(grid);
    }
}

QList<QPointF> Points(const std::vector<PlotPoint> &segment) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(segment.size()));
    for (const PlotPoint &p : segment) points.append(QPointF(double(p.time), p.value));
    return points;
}

void SetPoints(QLineSeries *series, const QList<QPointF> &points) {
    if (points.isEmpty() && series->count() == 0) return;
    series->replace(points);
}

std::array<QAbstractButton *, 3> AddRangeButtons(QWidget &window, QBoxLayout &row,
                                                 const std::function<void(std::size_t)> &chosen) {
    std::array<QAbstractButton *, 3> buttons{};
    auto *group = new QButtonGroup(&window);
    for (std::size_t r = 0; r < kHistoryRanges.size(); ++r) {
        auto *button = new QPushButton(QString::fromUtf8(kHistoryRanges[r].text), &window);
        button->setObjectName(QLatin1String(kHistoryRanges[r].name));
        button->setCheckable(true);
        group->addButton(button);
        buttons[r] = button;
        QObject::connect(button, &QPushButton::clicked, &window, [chosen, r] { chosen(r); });
        row.addWidget(button);
    }
    buttons[0]->setChecked(true);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
    }
    return buttons;
}

}  // namespace corvmon::ui
