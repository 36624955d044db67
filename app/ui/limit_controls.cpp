#include "limit_controls.h"

#include <QLineEdit>

namespace corvmon::ui {

SpinButtons::SpinButtons(QWidget *parent) : LimitControl<QScrollBar>(parent) {
    setOrientation(Qt::Horizontal);
    setSingleStep(1);
    setPageStep(10);
}

void SpinButtons::Step(int steps) {
    // Through the scroll bar's own actions, as its arrows act.
    const bool up = steps > 0;
    const bool page = steps == 10 || steps == -10;
    triggerAction(page ? (up ? SliderPageStepAdd : SliderPageStepSub) : (up ? SliderSingleStepAdd : SliderSingleStepSub));
}

UpDown::UpDown(QWidget *parent) : LimitControl<QSpinBox>(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFrame(false);
    setKeyboardTracking(false);
    setSingleStep(1);
    // The arrows alone: the text field is never shown or edited.
    lineEdit()->setVisible(false);
    lineEdit()->setReadOnly(true);
}

}  // namespace corvmon::ui
