#include "band_slider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace corvmon::ui {

BandSlider::BandSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    setFocusPolicy(Qt::NoFocus);
}

void BandSlider::setSelectionStart(int start) {
    if (start == selStart_) return;
    selStart_ = start;
    update();
}

void BandSlider::setSelectionLength(int length) {
    if (length == selLength_) return;
    selLength_ = length;
    update();
}

void BandSlider::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // The groove first, then the band, then the handle on top.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (maximum() > minimum()) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // The handle's centre travels from groove.left + handle/2 to
        // groove.right - handle/2; the band uses the same mapping.
        const int span = std::max(1, groove.width() - handle.width());
        const auto toX = [&](qint64 value) {
            const qint64 clamped = std::clamp<qint64>(value, minimum(), maximum());
            return groove.left() + handle.width() / 2 +
                   QStyle::sliderPositionFromValue(minimum(), maximum(), static_cast<int>(clamped), span);
        };
        const int x0 = toX(std::min<qint64>(selStart_, selectionEnd()));
        const int x1 = toX(std::max<qint64>(selStart_, selectionEnd()));
        const int y = groove.center().y();
        painter.fillRect(QRect(QPoint(x0, y - 2), QPoint(x1, y + 2)), palette().color(QPalette::Active, QPalette::Highlight));
        // End marks above the groove, as a trackbar marks its selection.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawLine(x0, rect().top(), x0, y - 3);
        painter.drawLine(x1, rect().top(), x1, y - 3);
    }

    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

}  // namespace corvmon::ui
