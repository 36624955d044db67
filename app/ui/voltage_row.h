// A voltage row: caption, low-limit spin buttons and label, lower bound,
// slider with the limit band, upper bound, high-limit label and spin
// buttons, status and unit "V". Processor rows are named lblVStatus_i,
// system rows lblMVStatus_i (prefix "M").
#pragma once

#include "panel_row_view.h"

class QLabel;

namespace corvmon::ui {

class BandSlider;
class SpinButtons;

class VoltageRowView final : public PanelRowView {
public:
    // `system`: a row of the "System Status" frame (voltage channel index + 2).
    VoltageRowView(const RowPlace &place, bool system, PanelModel &model);

    void Show(const PanelRow &row) override;
    std::vector<QWidget *> LimitControls() const override;
    std::vector<QWidget *> Widgets() const override;
    QWidget *StatusBox() const override;

private:
    // The change handlers of the two limit controls.
    void updVLoLimit_Change();
    void updVHiLimit_Change();

    PanelModel &model_;
    int channel_;
    QLabel *name_, *lowLimit_, *lowBound_, *highBound_, *highLimit_, *status_, *unit_;
    SpinButtons *lowSpin_, *highSpin_;
    BandSlider *slider_;
};

}  // namespace corvmon::ui
