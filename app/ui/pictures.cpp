#include "pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace corvmon::ui {
namespace {

// The chip with its pins and the pulse line across it. The warning form
// (as packaging/corvane-warning.svg) has a red pulse and a yellow warning
// sign in its lower right corner, where the pins give way to it.
QPixmap IconPicture(int size, bool warning) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A chip: a dark square with pins, and a pulse line across it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 60));
    painter.drawRoundedRect(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.68), s * 0.08, s * 0.08);
    painter.setBrush(QColor(170, 170, 180));
    for (int k = 0; k < 4; ++k) {
        const qreal p = s * (0.24 + 0.16 * k);
        const bool underSign = warning && k >= 2;
        painter.drawRect(QRectF(p, s * 0.04, s * 0.07, s * 0.12));
        if (!underSign) painter.drawRect(QRectF(p, s * 0.84, s * 0.07, s * 0.12));
        painter.drawRect(QRectF(s * 0.04, p, s * 0.12, s * 0.07));
        if (!underSign) painter.drawRect(QRectF(s * 0.84, p, s * 0.12, s * 0.07));
    }
    QPainterPath pulse;
    pulse.moveTo(s * 0.22, s * 0.52);
    pulse.lineTo(s * 0.38, s * 0.52);
    pulse.lineTo(s * 0.46, s * 0.30);
    pulse.lineTo(s * 0.56, s * 0.70);
    pulse.lineTo(s * 0.63, s * 0.52);
    pulse.lineTo(s * 0.78, s * 0.52);
    const QColor line = warning ? QColor(230, 0, 0) : QColor(0, 230, 0);
    painter.setPen(QPen(line, qMax(1.0, s / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pulse);
    if (warning) {
        const QPolygonF sign({QPointF(s * 0.73, s * 0.50), QPointF(s * 0.98, s * 0.97), QPointF(s * 0.48, s * 0.97)});
        painter.setPen(QPen(QColor(30, 30, 30), qMax(1.0, s / 32.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(255, 196, 0));
        painter.drawPolygon(sign);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30));
        painter.drawRect(QRectF(s * 0.71, s * 0.64, s * 0.05, s * 0.17));
        painter.drawRect(QRectF(s * 0.71, s * 0.85, s * 0.05, s * 0.06));
    }
    return pixmap;
}

QIcon Icon(bool warning) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(IconPicture(size, warning));
    return icon;
}

}  // namespace

QIcon WindowIcon() { return Icon(false); }

QIcon WarningIcon() { return Icon(true); }

QPixmap LampPicture(bool red) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = red ? QColor(230, 0, 0) : QColor(0, 190, 0);
    QRadialGradient glow(QPointF(8, 7), 10);
    glow.setColorAt(0.0, base.lighter(190));
    glow.setColorAt(0.5, base);
    glow.setColorAt(1.0, base.darker(170));
    painter.setPen(QPen(base.darker(220), 1));
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    return pixmap;
}

}  // namespace corvmon::ui
