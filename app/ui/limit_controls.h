// The small limit controls of the panel rows.
//
// SpinButtons: the voltage limits, a horizontal scroll bar so small that
// only its two arrows show, used as spin buttons (one arrow click is one
// step of a hundredth of a volt). UpDown: the fan and temperature limits,
// only the two arrows of a spin box with no text field (the row shows the
// value in a label of its own).
//
// Both take the keyboard focus (Tab and click), show it with a mark around
// the arrows, and move one step per arrow key and ten per PageUp or
// PageDown, never beyond their range.
#pragma once

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>

#include "row_widgets.h"

namespace corvmon::ui {

template <typename Control>
class LimitControl : public Control {
public:
    explicit LimitControl(QWidget *parent) : Control(parent) { this->setFocusPolicy(Qt::StrongFocus); }

protected:
    // Moves the control by `steps` (±1 or ±10) as its arrows would.
    virtual void Step(int steps) = 0;

    void keyPressEvent(QKeyEvent *event) override {
        const int steps = LimitKeySteps(event->key());
        if (steps == 0) {
            Control::keyPressEvent(event);
            return;
        }
        Step(steps);
        event->accept();
    }
    void paintEvent(QPaintEvent *event) override {
        Control::paintEvent(event);
        if (!this->hasFocus()) return;
        QPainter painter(this);
        PaintFocusMark(this, painter);
    }
    void focusInEvent(QFocusEvent *event) override {
        Control::focusInEvent(event);
        this->update();
    }
    void focusOutEvent(QFocusEvent *event) override {
        Control::focusOutEvent(event);
        this->update();
    }
};

class SpinButtons final : public LimitControl<QScrollBar> {
public:
    explicit SpinButtons(QWidget *parent);

protected:
    void Step(int steps) override;
};

class UpDown final : public LimitControl<QSpinBox> {
public:
    explicit UpDown(QWidget *parent);

protected:
    void Step(int steps) override { stepBy(steps); }
};

}  // namespace corvmon::ui
