#include "band_slider.h"

#include <QPainter>

#include <algorithm>

namespace corvmon::ui {
namespace {
constexpr int kMarkerWidth = 3;
constexpr int kGrooveHeight = 2;
constexpr int kBandGap = 1;  // between the groove and the band
constexpr int kBandHeight = 4;
}  // namespace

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

int BandSlider::XForValue(qint64 value) const {
    // The scale runs between the marker's centre at either end.
    const int left = kMarkerWidth / 2;
    const int span = std::max(0, width() - kMarkerWidth);
    if (maximum() <= minimum()) return left;
    const qint64 clamped = std::clamp<qint64>(value, minimum(), maximum());
    return left + static_cast<int>((clamped - minimum()) * span / (qint64{maximum()} - minimum()));
}

QRect BandSlider::GrooveRect() const {
    const int y = height() / 2 - kGrooveHeight / 2;
    return QRect(0, y, width(), kGrooveHeight);
}

QRect BandSlider::BandRect() const {
    const int x0 = XForValue(std::min<qint64>(selStart_, selectionEnd()));
    const int x1 = XForValue(std::max<qint64>(selStart_, selectionEnd()));
    // A band of no width still shows as a short bar.
    const int left = std::min(x0, width() - 2);
    const int right = std::max(x1, left + 1);
    return QRect(QPoint(left, GrooveRect().bottom() + 1 + kBandGap),
                 QPoint(right, GrooveRect().bottom() + kBandGap + kBandHeight));
}

QRect BandSlider::MarkerRect() const {
    const int x = XForValue(value());
    return QRect(QPoint(x - kMarkerWidth / 2, 1), QPoint(x + kMarkerWidth / 2, GrooveRect().bottom()));
}

void BandSlider::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    // The active colours: the panel's sliders are disabled (display only)
    // and must not fade.
    const QPalette &p = palette();
    painter.fillRect(GrooveRect(), p.color(QPalette::Active, QPalette::Dark));
    painter.fillRect(BandRect(), p.color(QPalette::Active, QPalette::Highlight));
    painter.fillRect(MarkerRect(), p.color(QPalette::Active, QPalette::WindowText));
}

}  // namespace corvmon::ui
