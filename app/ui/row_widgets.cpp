#include "row_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace corvmon::ui {

QString Indexed(const QString &name, int index) { return name + QLatin1Char('_') + QString::number(index); }

QString Q(const std::string &text) { return QString::fromLocal8Bit(text.c_str()); }

QFont TimesFont(double points, bool bold, bool underline) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont RowFont() { return TimesFont(7.5); }

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                  Qt::Alignment alignment) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(RowFont());
    label->setAlignment(alignment);
    label->setGeometry(geometry);
    return label;
}

void SetBackground(QLabel *label, const QColor &colour) {
    if (label->autoFillBackground() && label->palette().color(QPalette::Window) == colour) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

void ShowStatus(QLabel *label, const std::string &text, bool red) {
    label->setText(Q(text));
    SetBackground(label, red ? kRed : kGreen);
}

namespace {
QLabel *MakeBoxedLabel(QWidget *parent, const QString &name, const QRect &geometry) {
    QLabel *label = MakeLabel(parent, name, QString(), geometry, Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    return label;
}
}  // namespace

QLabel *MakeLimitLabel(QWidget *parent, const QString &name, int x, int y) {
    QLabel *label = MakeBoxedLabel(parent, name, QRect(x, y + 1, column::kLimitWidth, column::kRowHeight - 2));
    SetBackground(label, label->palette().color(QPalette::ToolTipBase));
    return label;
}

QLabel *MakeStatusLabel(QWidget *parent, const QString &name, int y) {
    QLabel *label = MakeBoxedLabel(parent, name,
                                   QRect(column::kStatusX, y + 1, column::kStatusWidth, column::kRowHeight - 2));
    SetBackground(label, kGreen);
    return label;
}

int LimitKeySteps(int key) {
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        return 1;
    case Qt::Key_Left:
    case Qt::Key_Down:
        return -1;
    case Qt::Key_PageUp:
        return 10;
    case Qt::Key_PageDown:
        return -10;
    default:
        return 0;
    }
}

void PaintFocusMark(QWidget *widget, QPainter &painter) {
    QPen pen(widget->palette().color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1));
}

}  // namespace corvmon::ui
