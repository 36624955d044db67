#include "temperature_row.h"

#include <QLabel>
#include <QSignalBlocker>

#include "band_slider.h"
#include "limit_controls.h"
#include "row_widgets.h"

namespace corvmon::ui {

using namespace column;

TemperatureRowView::TemperatureRowView(const RowPlace &place, PanelModel &model)
    : model_(model), index_(place.index) {
    QWidget *frame = place.frame;
    const int y = place.y;
    const int i = place.index;
    // The caption is longer than a voltage row's; this row has no low-limit
    // control to keep clear of.
    name_ = MakeLabel(frame, Indexed(QStringLiteral("lblTempName"), i), place.caption,
                      QRect(kNameX, y, kLowBoundX - kNameX - 2, kRowHeight));
    lowBound_ = MakeLabel(frame, Indexed(QStringLiteral("lblTLoBound"), i), QString(),
                          QRect(kLowBoundX, y, kBoundWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter);
    slider_ = new BandSlider(frame);
    slider_->setObjectName(Indexed(QStringLiteral("sldTemperature"), i));
    slider_->setGeometry(kSliderX, y, kSliderWidth, kRowHeight);
    slider_->setEnabled(false);  // display only
    highBound_ = MakeLabel(frame, Indexed(QStringLiteral("lblTHiBound"), i), QString(),
                           QRect(kHighBoundX, y, kBoundWidth, kRowHeight));
    highLimit_ = MakeLimitLabel(frame, Indexed(QStringLiteral("lblTHiLimit"), i), kHighLimitX, y);
    limit_ = new UpDown(frame);
    limit_->setObjectName(Indexed(QStringLiteral("updTHiLimit"), i));
    limit_->setGeometry(kHighUpDownX, y, kUpDownWidth, kRowHeight);
    status_ = MakeStatusLabel(frame, Indexed(QStringLiteral("lblTStatus"), i), y);
    unit_ = MakeLabel(frame, Indexed(QStringLiteral("lblTem"), i), QString(),
                      QRect(kUnitX, y, kUnitWidth, kRowHeight), Qt::AlignCenter);

    QObject::connect(limit_, &QSpinBox::valueChanged, limit_, [this] { updTHiLimit_Change(); });
}

void TemperatureRowView::updTHiLimit_Change() { model_.TemperatureLimitChanged(index_, limit_->value()); }

void TemperatureRowView::Show(const PanelRow &row) {
    const QSignalBlocker quiet(limit_);
    slider_->setRange(row.scaleMin, row.scaleMax);
    limit_->setRange(row.scaleMin, row.scaleMax);
    limit_->setValue(row.highLimit);
    slider_->setSelectionStart(row.bandStart);
    slider_->setSelectionLength(row.bandLength);
    slider_->setValue(row.position);
    lowBound_->setText(Q(row.lowBoundText));
    highBound_->setText(Q(row.highBoundText));
    highLimit_->setText(Q(row.highLimitText));
    unit_->setText(Q(row.unitText));
    ShowStatus(status_, row.statusText, row.red);
}

std::vector<QWidget *> TemperatureRowView::LimitControls() const { return {limit_}; }

std::vector<QWidget *> TemperatureRowView::Widgets() const {
    return {name_, lowBound_, slider_, highBound_, highLimit_, limit_, status_, unit_};
}

QWidget *TemperatureRowView::StatusBox() const { return status_; }

}  // namespace corvmon::ui
