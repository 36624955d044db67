#include "warning_area.h"

#include <commctrl.h>

namespace corvmon::win32 {

void SetStatusBarText(HWND statusBar, const std::string &text) {
    SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void WarningArea::ShowState(const WarningListModel &model) {
    SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list_, LB_RESETCONTENT, 0, 0);
    for (const std::string &item : model.Items())
        SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    EnableWindow(list_, model.Enabled() ? TRUE : FALSE);
    SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(model.Selection()), 0);
    SendMessageA(list_, LB_SETTOPINDEX, static_cast<WPARAM>(model.TopIndex()), 0);
    SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    ShowWindow(lamps_[0], model.GreenLampVisible() ? SW_SHOWNA : SW_HIDE);
    ShowWindow(lamps_[1], model.RedLampVisible() ? SW_SHOWNA : SW_HIDE);
    SetStatusBarText(statusBar_, model.StatusText());
    SetWindowTextA(warnLine_, model.WarnLine().c_str());
    stale_ = false;
}

void WarningArea::SetLive(bool live, const WarningListModel &model) {
    live_ = live;
    if (live_ && stale_) ShowState(model);
}

bool WarningArea::Live() {
    if (!live_) stale_ = true;
    return live_;
}

void WarningArea::SetTopIndex(int index) {
    if (Live()) SendMessageA(list_, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

void WarningArea::SetEnabled(bool enabled) {
    if (Live()) EnableWindow(list_, enabled ? TRUE : FALSE);
}

void WarningArea::SetSelection(int item) {
    // -1 clears the selection.
    if (Live()) SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void WarningArea::AddItem(int position, const std::string &text) {
    if (Live()) SendMessageA(list_, LB_INSERTSTRING, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.c_str()));
}

void WarningArea::RemoveItem(int position) {
    if (Live()) SendMessageA(list_, LB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

void WarningArea::ClearItems() {
    if (Live()) SendMessageA(list_, LB_RESETCONTENT, 0, 0);
}

void WarningArea::SetLamps(bool greenVisible, bool redVisible) {
    if (!Live()) return;
    ShowWindow(lamps_[0], greenVisible ? SW_SHOWNA : SW_HIDE);
    ShowWindow(lamps_[1], redVisible ? SW_SHOWNA : SW_HIDE);
}

void WarningArea::SetStatusText(const std::string &text) {
    if (Live()) SetStatusBarText(statusBar_, text);
}

void WarningArea::SetWarnLine(const std::string &text) {
    if (Live()) SetWindowTextA(warnLine_, text.c_str());
}

void WarningArea::Repaint() {
    if (Live()) InvalidateRect(list_, nullptr, TRUE);
}

}  // namespace corvmon::win32
