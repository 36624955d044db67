// The widgets of one panel row, showing one PanelRow of the panel model.
//
// A row view owns its widgets (built at their columns in the row's frame,
// each named by its control name and element index), its limit controls
// and their change handlers, which hand the user's changes to the model.
// It keeps no state of its own: Show() renders the model's row, with the
// limit controls' signals held back, so showing is never taken as a change.
#pragma once

#include <QString>

#include <vector>

#include "core/panel_model.h"

class QWidget;

namespace corvmon::ui {

class PanelRowView {
public:
    virtual ~PanelRowView() = default;
    virtual void Show(const PanelRow &row) = 0;
    // The row's limit controls in reading order (low limit before high).
    virtual std::vector<QWidget *> LimitControls() const = 0;
    // Every widget of the row (the design's hidden rows hide them all).
    virtual std::vector<QWidget *> Widgets() const = 0;
    // The status box (a double-click on it opens the row's history).
    virtual QWidget *StatusBox() const = 0;
};

// Where a row goes: its frame, its top, its caption, its element index.
struct RowPlace {
    QWidget *frame = nullptr;
    int y = 0;
    int index = 0;
    QString caption;
};

}  // namespace corvmon::ui
