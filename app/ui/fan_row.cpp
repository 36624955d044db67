#include "fan_row.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>

#include "limit_controls.h"
#include "row_widgets.h"

namespace corvmon::ui {

using namespace column;

FanRowView::FanRowView(const RowPlace &place, PanelModel &model) : model_(model), index_(place.index) {
    QWidget *frame = place.frame;
    const int y = place.y;
    const int i = place.index;
    // The caption reaches up to the up-down at the right of the spin column.
    name_ = MakeLabel(frame, Indexed(QStringLiteral("lblFanName"), i), place.caption,
                      QRect(kNameX, y, kLowUpDownX - kNameX, kRowHeight));
    limit_ = new UpDown(frame);
    limit_->setObjectName(Indexed(QStringLiteral("updFLoLimit"), i));
    limit_->setGeometry(kLowUpDownX, y, kUpDownWidth, kRowHeight);
    limit_->setRange(0, kFanStepMax);
    lowLimit_ = MakeLimitLabel(frame, Indexed(QStringLiteral("lblFLoLimit"), i), kLowLimitX, y);
    bar_ = new QProgressBar(frame);
    bar_->setObjectName(Indexed(QStringLiteral("prbFanSpeed"), i));
    bar_->setRange(0, kFanStepMax);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(kLowBoundX, y + 3, kHighBoundX + kBoundWidth - kLowBoundX, kRowHeight - 6);
    status_ = MakeStatusLabel(frame, Indexed(QStringLiteral("lblFStatus"), i), y);
    unit_ = MakeLabel(frame, Indexed(QStringLiteral("lblrpm"), i), QStringLiteral("RPM"),
                      QRect(kUnitX, y, kUnitWidth, kRowHeight), Qt::AlignCenter);

    QObject::connect(limit_, &QSpinBox::valueChanged, limit_, [this] { updFLoLimit_Change(); });
}

void FanRowView::updFLoLimit_Change() { model_.FanLimitChanged(index_, limit_->value()); }

void FanRowView::Show(const PanelRow &row) {
    const QSignalBlocker quiet(limit_);
    limit_->setValue(row.lowLimit);
    limit_->setEnabled(row.limitEnabled);
    lowLimit_->setText(Q(row.lowLimitText));
    bar_->setValue(row.position);
    ShowStatus(status_, row.statusText, row.red);
}

std::vector<QWidget *> FanRowView::LimitControls() const { return {limit_}; }

std::vector<QWidget *> FanRowView::Widgets() const { return {name_, limit_, lowLimit_, bar_, status_, unit_}; }

QWidget *FanRowView::StatusBox() const { return status_; }

}  // namespace corvmon::ui
