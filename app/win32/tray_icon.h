// The icon in the notification area (Shell_NotifyIconA): added while the
// window is hidden, deleted while it is shown; its tip and picture follow
// the warnings, and a warning the alert rules tell is shown as a balloon.
//
// The record is NOTIFYICONDATAA, 8-bit text. Where the shell has balloons
// (shell32 5.0 and later: Windows 2000, Windows Me and later) it is the
// larger record of those versions (cbSize NOTIFYICONDATAA_V2_SIZE, a
// 128-byte tip); otherwise the first record (NOTIFYICONDATAA_V1_SIZE: 88
// bytes on 32-bit Windows, a 64-byte tip) without balloons. Both carry the
// icon number 1, the message, icon and tip flags (7) and the window's
// mouse-move message (512) as the callback message, which then arrives
// with the icon's mouse message in its LPARAM.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace corvmon::win32 {

inline constexpr UINT kIconId = 1;
inline constexpr UINT kIconCallbackMessage = WM_MOUSEMOVE;  // 512

class TrayIcon {
public:
    // `normal` and `warning` are owned by the caller and outlive the icon.
    TrayIcon(HWND window, HICON normal, HICON warning);
    ~TrayIcon();
    TrayIcon(const TrayIcon &) = delete;
    TrayIcon &operator=(const TrayIcon &) = delete;

    // NIM_ADD with the whole record; whether the shell took it.
    bool Add();
    // NIM_DELETE with the whole record.
    void Remove();
    bool Present() const { return present_; }

    // The picture and tip (in the code page); changed on the icon at once
    // when it is present, else kept for the next Add.
    void SetState(bool warning, const std::string &tip);
    // A balloon with `title` and `text` (code page) on the present icon,
    // with the warning symbol. Nothing where the shell has no balloons or
    // the icon is not present.
    void ShowBalloon(const std::string &title, const std::string &text);
    bool HasBalloons() const { return balloons_; }
    // The record's size as handed to the shell.
    DWORD RecordSize() const { return data_.cbSize; }

private:
    void Fill(UINT flags);

    NOTIFYICONDATAA data_{};
    HICON normal_, warning_;
    bool showWarning_ = false;
    std::string tip_ = "Zenthor";
    bool balloons_ = false;
    bool present_ = false;
};

}  // namespace corvmon::win32
