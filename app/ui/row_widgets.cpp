#include "row_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <cmath>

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

QColor ContrastingText(const QColor &background) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * channel(background.redF()) + 0.7152 * channel(background.greenF()) +
                             0.0722 * channel(background.blueF());
    // Where black and white read equally well on it.
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

void SetBackground(QLabel *label, const QColor &colour) {
    if (label->autoFillBackground() && label->palette().color(QPalette::Window) == colour) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, ContrastingText(colour));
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
    // The desktop's tip colours: its text on its background.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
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
