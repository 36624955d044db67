// A temperature row: caption, lower bound (the low limit, "0.0"), slider
// with the limit band, upper bound, high-limit label and up-down, status
// and unit ("C" or "F").
#pragma once

#include "panel_row_view.h"

class QLabel;

namespace corvmon::ui {

class BandSlider;
class UpDown;

class TemperatureRowView final : public PanelRowView {
public:
    TemperatureRowView(const RowPlace &place, PanelModel &model);

    void Show(const PanelRow &row) override;
    std::vector<QWidget *> LimitControls() const override;
    std::vector<QWidget *> Widgets() const override;
    QWidget *StatusBox() const override;

private:
    void updTHiLimit_Change();

    PanelModel &model_;
    int index_;
    QLabel *name_, *lowBound_, *highBound_, *highLimit_, *status_, *unit_;
    BandSlider *slider_;
    UpDown *limit_;
};

}  // namespace corvmon::ui
