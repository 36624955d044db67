#include "voltage_row.h"

#include <QLabel>
#include <QSignalBlocker>

#include "band_slider.h"
#include "limit_controls.h"
#include "row_widgets.h"

namespace corvmon::ui {

using namespace column;

VoltageRowView::VoltageRowView(const RowPlace &place, bool system, PanelModel &model)
    : model_(model), channel_(system ? place.index + 2 : place.index) {
    QWidget *frame = place.frame;
    const int y = place.y;
    const int i = place.index;
    const QString prefix = system ? QStringLiteral("M") : QString();
    const QString lbl = QStringLiteral("lbl") + prefix;
    const QString upd = QStringLiteral("upd") + prefix;

    name_ = MakeLabel(frame, Indexed(lbl + QStringLiteral("VoltageName"), i), place.caption,
                      QRect(kNameX, y, kNameWidth, kRowHeight));
    lowSpin_ = new SpinButtons(frame);
    lowSpin_->setObjectName(Indexed(upd + QStringLiteral("VLoLimit"), i));
    lowSpin_->setGeometry(kLowSpinX, y + 2, kSpinWidth, kRowHeight - 4);
    lowLimit_ = MakeLimitLabel(frame, Indexed(lbl + QStringLiteral("VLoLimit"), i), kLowLimitX, y);
    lowBound_ = MakeLabel(frame, Indexed(lbl + QStringLiteral("VLoBound"), i), QString(),
                          QRect(kLowBoundX, y, kBoundWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter);
    slider_ = new BandSlider(frame);
    slider_->setObjectName(Indexed(QStringLiteral("Sld") + prefix + QStringLiteral("Voltage"), i));
    slider_->setGeometry(kSliderX, y, kSliderWidth, kRowHeight);
    slider_->setEnabled(false);  // display only
    highBound_ = MakeLabel(frame, Indexed(lbl + QStringLiteral("VHiBound"), i), QString(),
                           QRect(kHighBoundX, y, kBoundWidth, kRowHeight));
    highLimit_ = MakeLimitLabel(frame, Indexed(lbl + QStringLiteral("VHiLimit"), i), kHighLimitX, y);
    highSpin_ = new SpinButtons(frame);
    highSpin_->setObjectName(Indexed(upd + QStringLiteral("VHiLimit"), i));
    highSpin_->setGeometry(kHighSpinX, y + 2, kSpinWidth, kRowHeight - 4);
    status_ = MakeStatusLabel(frame, Indexed(lbl + QStringLiteral("VStatus"), i), y);
    unit_ = MakeLabel(frame, Indexed(system ? QStringLiteral("lblmv") : QStringLiteral("lblv"), i),
                      QStringLiteral("V"), QRect(kUnitX, y, kUnitWidth, kRowHeight), Qt::AlignCenter);

    QObject::connect(lowSpin_, &QScrollBar::valueChanged, lowSpin_, [this] { updVLoLimit_Change(); });
    QObject::connect(highSpin_, &QScrollBar::valueChanged, highSpin_, [this] { updVHiLimit_Change(); });
}

void VoltageRowView::updVLoLimit_Change() { model_.VoltageLowLimitChanged(channel_, lowSpin_->value()); }

void VoltageRowView::updVHiLimit_Change() { model_.VoltageHighLimitChanged(channel_, highSpin_->value()); }

void VoltageRowView::Show(const PanelRow &row) {
    const QSignalBlocker quietLow(lowSpin_);
    const QSignalBlocker quietHigh(highSpin_);
    slider_->setRange(row.scaleMin, row.scaleMax);
    // Each limit runs between its bound and the other limit: they may meet
    // but never cross.
    lowSpin_->setRange(row.scaleMin, row.highLimit);
    lowSpin_->setValue(row.lowLimit);
    highSpin_->setRange(row.lowLimit, row.scaleMax);
    highSpin_->setValue(row.highLimit);
    slider_->setSelectionStart(row.bandStart);
    slider_->setSelectionLength(row.bandLength);
    // A reading beyond the scale pins the slider to the nearer end.
    slider_->setValue(row.position);
    lowBound_->setText(Q(row.lowBoundText));
    highBound_->setText(Q(row.highBoundText));
    lowLimit_->setText(Q(row.lowLimitText));
    highLimit_->setText(Q(row.highLimitText));
    ShowStatus(status_, row.statusText, row.red);
}

std::vector<QWidget *> VoltageRowView::LimitControls() const { return {lowSpin_, highSpin_}; }

std::vector<QWidget *> VoltageRowView::Widgets() const {
    return {name_, lowSpin_, lowLimit_, lowBound_, slider_, highBound_, highLimit_, highSpin_, status_, unit_};
}

QWidget *VoltageRowView::StatusBox() const { return status_; }

}  // namespace corvmon::ui
