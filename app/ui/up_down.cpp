#include "up_down.h"

#include <QLineEdit>

namespace corvmon::ui {

UpDown::UpDown(QWidget *parent) : QSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFrame(false);
    setKeyboardTracking(false);
    setSingleStep(1);
    // The arrows alone: the text field is never shown or edited.
    lineEdit()->setVisible(false);
    lineEdit()->setReadOnly(true);
}

}  // namespace corvmon::ui
