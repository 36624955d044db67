// The warning area of the main window as a view of the core's warning list
// (WarningListModel): the list box WarningList, the lamps WarnCmd_0 (green)
// and WarnCmd_1 (red), the hidden Frame1 with WarnLine, and the status
// bar's text. Each change of the model reaches the controls in the order
// the model makes it. While the window is hidden behind its icon nothing
// is redrawn: the area only notes that it is stale and shows the model's
// whole state when it comes back.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "core/warning_list.h"

namespace corvmon::win32 {

class WarningArea final : public WarningListView {
public:
    WarningArea(HWND list, HWND greenLamp, HWND redLamp, HWND warnLine, HWND statusBar)
        : list_(list), lamps_{greenLamp, redLamp}, warnLine_(warnLine), statusBar_(statusBar) {}

    // Renders the model's whole state.
    void ShowState(const WarningListModel &model);
    // Hidden behind the icon (false) or shown (true); coming back shows
    // the model's state when something changed meanwhile.
    void SetLive(bool live, const WarningListModel &model);

    // WarningListView.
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

private:
    HWND list_;
    HWND lamps_[2];
    HWND warnLine_;
    HWND statusBar_;
    LiveMirror mirror_;
};

// The status bar's one text (part 0), 8-bit text.
void SetStatusBarText(HWND statusBar, const std::string &text);

}  // namespace corvmon::win32
