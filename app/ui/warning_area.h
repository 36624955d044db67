// The warning area of corvmon's main window: the list box WarningList on
// the right half of "System Status", the two lamp buttons WarnCmd_0 (green)
// and WarnCmd_1 (red), the hidden "Warning Bar" (Frame1) with WarnLine, and
// the status bar's text. It mirrors the warning list model, each change as
// it happens, while the window can be seen; while the window is hidden
// behind its icon it only notes that something changed, and shows the
// model's whole state when the window comes back.
#pragma once

#include <array>

#include "core/warning_list.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace corvmon::ui {

class WarningArea final : public WarningListView {
public:
    // Builds the list, the lamps and the warning bar in `frame`; the
    // status bar's text label is the window's.
    WarningArea(QWidget *frame, QLabel *statusText);

    QListWidget *list() const { return list_; }

    // Shows the model's whole state (items, enabled, selection, lamps,
    // status-bar text, WarnLine).
    void ShowState(const WarningListModel &model);
    // Live: mirror each change. Not live: only note changes; going live
    // again shows the model's state if anything changed meanwhile.
    void SetLive(bool live, const WarningListModel &model);

private:
    // WarningListView
    void SetTopIndex(int index) override;
    void SetEnabled(bool enabled) override;
    void SetSelection(int item) override;
    void AddItem(int position, const std::string &text) override;
    void RemoveItem(int position) override;
    void ClearItems() override;
    void SetLamps(bool greenVisible, bool redVisible) override;
    void SetStatusText(const std::string &text) override;
    void SetWarnLine(const std::string &text) override;
    void Repaint() override;

    QListWidget *list_ = nullptr;
    std::array<QPushButton *, 2> lamps_{};
    QLineEdit *warnLine_ = nullptr;
    QLabel *statusText_ = nullptr;
    LiveMirror mirror_;
};

}  // namespace corvmon::ui
