#include "tray_icon.h"

#include <shlwapi.h>

#include <cstring>

#include "ui_support.h"

namespace corvmon::win32 {

namespace {

// The shell's version (DllGetVersion of shell32), 0 when it does not say:
// shell32 before 4.71 has no such function.
DWORD ShellMajorVersion() {
    HMODULE shell = GetModuleHandleA("shell32.dll");
    if (shell == nullptr) return 0;
    const auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void *>(GetProcAddress(shell, "DllGetVersion")));
    if (getVersion == nullptr) return 0;
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(getVersion(&info)) ? info.dwMajorVersion : 0;
}

void Copy(char *field, std::size_t size, const std::string &text) {
    const std::string fitted = FitBytes(text, size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, fitted.data(), fitted.size());
}

}  // namespace

// The first record is the 88 bytes of 32-bit Windows there.
static_assert(sizeof(void *) != 4 || NOTIFYICONDATAA_V1_SIZE == 88);

TrayIcon::TrayIcon(HWND window, HICON normal, HICON warning) : normal_(normal), warning_(warning) {
    balloons_ = ShellMajorVersion() >= 5;
    data_.cbSize = balloons_ ? NOTIFYICONDATAA_V2_SIZE : NOTIFYICONDATAA_V1_SIZE;
    data_.hWnd = window;
    data_.uID = kIconId;
}

TrayIcon::~TrayIcon() { Remove(); }

void TrayIcon::Fill(UINT flags) {
    data_.uFlags = flags;
    data_.uCallbackMessage = kIconCallbackMessage;
    data_.hIcon = showWarning_ ? warning_ : normal_;
    // The first record's tip holds 64 bytes, the later one's 128.
    const std::size_t tipSize = balloons_ ? sizeof data_.szTip : 64;
    Copy(data_.szTip, tipSize, tip_);
}

bool TrayIcon::Add() {
    Fill(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    present_ = Shell_NotifyIconA(NIM_ADD, &data_) != FALSE;
    return present_;
}

void TrayIcon::Remove() {
    if (!present_) return;
    Fill(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    Shell_NotifyIconA(NIM_DELETE, &data_);
    present_ = false;
}

void TrayIcon::SetState(bool warning, const std::string &tip) {
    if (warning == showWarning_ && tip == tip_) return;
    showWarning_ = warning;
    tip_ = tip;
    if (!present_) return;
    Fill(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    Shell_NotifyIconA(NIM_MODIFY, &data_);
}

void TrayIcon::ShowBalloon(const std::string &title, const std::string &text) {
    if (!balloons_ || !present_) return;
    Fill(NIF_INFO);
    Copy(data_.szInfo, sizeof data_.szInfo, text);
    Copy(data_.szInfoTitle, sizeof data_.szInfoTitle, title);
    data_.dwInfoFlags = NIIF_WARNING;
    data_.uTimeout = 15000;
    Shell_NotifyIconA(NIM_MODIFY, &data_);
    data_.szInfo[0] = '\0';
}

}  // namespace corvmon::win32
