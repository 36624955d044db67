#include "trend_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/sensor_history.h"
#include "row_widgets.h"
#include "sensors_model.h"

namespace corvmon::ui {

TrendDelegate::TrendDelegate(const SensorHistory &history, QObject *parent)
    : QStyledItemDelegate(parent), history_(history) {}

QSize TrendDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(std::max(size.width(), option.fontMetrics.horizontalAdvance(QLatin1Char('0')) * 12));
    return size;
}

void TrendDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant ringData = index.data(SensorsModel::RingRole);
    const int ring = ringData.isValid() ? ringData.toInt() : -1;
    const std::size_t size = history_.Size();
    if (ring < 0 || size == 0) return;
    const std::int64_t to = history_.Time(size - 1);
    const std::int64_t from = to - kTrendMs;
    const std::size_t first = history_.LowerBound(from);

    struct Point {
        std::int64_t time;
        float value;
        bool warning;
    };
    const QRectF area = QRectF(option.rect).adjusted(3, 3, -3, -3);
    if (area.width() < 4 || area.height() < 2) return;
    // A pixel's column of ticks drawn as its lowest and highest: no more
    // points than the cell is wide, however many ticks it covers.
    const auto columns = static_cast<std::int64_t>(area.width());
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(2 * columns + 2));
    float low = 0, high = 0;
    bool any = false;
    std::int64_t column = -1;
    Point least{}, most{};
    bool open = false;
    const auto flush = [&] {
        if (!open) return;
        if (least.time <= most.time) {
            points.push_back(least);
            if (most.time != least.time) points.push_back(most);
        } else {
            points.push_back(most);
            points.push_back(least);
        }
        open = false;
    };
    history_.ForEach(ring, first, size, [&](std::int64_t time, float value, bool warning) {
        const std::int64_t at = (time - from) * columns / kTrendMs;
        if (std::isnan(value)) {
            flush();
            points.push_back({time, value, warning});  // a gap breaks the line
            column = at;
            return;
        }
        low = any ? std::min(low, value) : value;
        high = any ? std::max(high, value) : value;
        any = true;
        if (at != column || !open) {
            flush();
            column = at;
            least = most = {time, value, warning};
            open = true;
            return;
        }
        if (value < least.value) least = {time, value, warning || least.warning};
        if (value > most.value) most = {time, value, warning || most.warning};
    });
    flush();
    if (!any) return;
    const double span = high > low ? double(high - low) : 1.0;
    const auto at = [&](const Point &p) {
        const double x = area.left() + area.width() * double(p.time - from) / double(kTrendMs);
        const double y = high > low ? area.bottom() - area.height() * double(p.value - low) / span : area.center().y();
        return QPointF(x, y);
    };
    const bool selected = option.state & QStyle::State_Selected;
    const QColor line = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath normal, warning;
    open = false;
    QPointF last;
    for (const Point &p : points) {
        if (std::isnan(p.value)) {
            open = false;
            continue;
        }
        const QPointF here = at(p);
        QPainterPath &path = p.warning ? warning : normal;
        if (open) {
            path.moveTo(last);
            path.lineTo(here);
        } else {
            path.moveTo(here);
            path.lineTo(here);
        }
        last = here;
        open = true;
    }
    painter->setPen(QPen(line, 1.2));
    painter->drawPath(normal);
    painter->setPen(QPen(kRed, 1.6));
    painter->drawPath(warning);
    painter->restore();
}

}  // namespace corvmon::ui
