// A fan row: caption, low-limit up-down (steps of 32 rpm) and label, the
// speed as a progress bar (0 to 255 steps), status and unit "RPM". While the
// fan did not turn at its last set-up the up-down is disabled.
#pragma once

#include "panel_row_view.h"

class QLabel;
class QProgressBar;

namespace corvmon::ui {

class UpDown;

class FanRowView final : public PanelRowView {
public:
    FanRowView(const RowPlace &place, PanelModel &model);

    void Show(const PanelRow &row) override;
    std::vector<QWidget *> LimitControls() const override;
    std::vector<QWidget *> Widgets() const override;
    QWidget *StatusBox() const override;

private:
    void updFLoLimit_Change();

    PanelModel &model_;
    int index_;
    QLabel *name_, *lowLimit_, *status_, *unit_;
    UpDown *limit_;
    QProgressBar *bar_;
};

}  // namespace corvmon::ui
