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
    mirror_.Shown();
}

void WarningArea::SetLive(bool live, const WarningListModel &model) {
    if (mirror_.SetLive(live)) ShowState(model);
}

void WarningArea::SetTopIndex(int index) {
    if (mirror_.Mirror()) SendMessageA(list_, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

void WarningArea::SetEnabled(bool enabled) {
    if (mirror_.Mirror()) EnableWindow(list_, enabled ? TRUE : FALSE);
}

void WarningArea::SetSelection(int item) {
    // -1 clears the selection.
    if (mirror_.Mirror()) SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void WarningArea::AddItem(int position, const std::string &text) {
    if (mirror_.Mirror()) SendMessageA(list_, LB_INSERTSTRING, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.c_str()));
}

void WarningArea::RemoveItem(int position) {
    if (mirror_.Mirror()) SendMessageA(list_, LB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

void WarningArea::ClearItems() {
    if (mirror_.Mirror()) SendMessageA(list_, LB_RESETCONTENT, 0, 0);
}

void WarningArea::SetLamps(bool greenVisible, bool redVisible) {
    if (!mirror_.Mirror()) return;
    ShowWindow(lamps_[0], greenVisible ? SW_SHOWNA : SW_HIDE);
    ShowWindow(lamps_[1], redVisible ? SW_SHOWNA : SW_HIDE);
}

void WarningArea::SetStatusText(const std::string &text) {
    if (mirror_.Mirror()) SetStatusBarText(statusBar_, text);
}

void WarningArea::SetWarnLine(const std::string &text) {
    if (mirror_.Mirror()) SetWindowTextA(warnLine_, text.c_str());
}

void WarningArea::Repaint() {
    if (mirror_.Mirror()) InvalidateRect(list_, nullptr, TRUE);
}

}  // namespace corvmon::win32
