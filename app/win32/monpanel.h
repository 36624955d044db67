// Monpanel: the main window of corvmon.exe, a user32 window over the
// toolkit-free panel model (core/panel_model.h).
//
// The three frames with their channel rows (built from one table of row
// places; the controls of a row are found from its PanelRow::id, see
// control_ids.h), the warning area, the menus, the one-second timer that
// starts the sampling passes, and the window's life behind its icon in the
// notification area. The panel's state lives in the PanelModel: the window
// sets it up, hands it each tick's readings and shows the rows it changes;
// the limit controls hand the user's changes to it.
//
// Every library call runs on the device thread (DeviceThread); the window
// thread only evaluates what a tick read, so it never waits for the chip
// while sampling. While hidden behind its icon the window redraws nothing
// and shows the model's latest state when it comes back.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "control_ids.h"
#include "core/alert_rules.h"
#include "core/panel_model.h"
#include "core/startup.h"
#include "device_thread.h"
#include "tray_icon.h"
#include "warning_area.h"

namespace corvmon::win32 {

// Messages of the window's own.
inline constexpr UINT kTickCollectedMessage = WM_APP + 1;  // WPARAM ticket, LPARAM TickReadings *
inline constexpr UINT kEndProgramMessage = WM_APP + 2;     // WPARAM exit status

class Monpanel final : private PanelObserver, private AlertSink {
public:
    // Creates the window (hidden) with every control. `instance` holds the
    // resources (menus, accelerators, dialogs).
    Monpanel(HINSTANCE instance, ProgramContext &program);
    ~Monpanel() override;
    Monpanel(const Monpanel &) = delete;
    Monpanel &operator=(const Monpanel &) = delete;

    HWND window() const { return window_; }
    HACCEL accelerators() const { return accelerators_; }

    // The window's Load handler: the list header, the panel built with the
    // timer stopped, the timer started, the caption.
    void Load();
    // The rest of the window step: show the window, add the icon, hide the
    // window (when the shell takes no icon the window stays shown).
    void ShowAndHide();

    // Keyboard messages for the main window and its dialogs: the menu
    // shortcuts (while the main window has the focus) and the dialog
    // keys (Tab, Enter). True when the message was handled.
    bool TranslateKeys(MSG &message);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK LimitControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- construction ----
    void BuildWindow();
    HWND MakeControl(const char *className, const char *text, DWORD style, int id, const RECT &box,
                     HFONT font, DWORD exStyle = 0);
    void BuildRows();
    void BuildWarningArea();
    void SizeStatusBar();

    // ---- the rows ----
    HWND Control(int rowId, Column column) const;
    void ShowRow(const PanelRow &row);
    void ShowStatus(const PanelRow &row);
    // The user moved limit control `control` by `steps` (arrow clicks, keys).
    void StepLimit(HWND control, int steps);
    // A limit control's value changed to `value` by the user.
    void LimitChanged(int rowId, Column column, std::int32_t value);
    const PanelRow *RowOfControl(HWND control, Column *column) const;
    // NM_CUSTOMDRAW of a slider.
    LRESULT DrawSlider(NMCUSTOMDRAW &draw);

    // ---- sampling ----
    void SetupPanel();
    void SetupFanRows();
    void Timer1_Timer();
    void StartTick();
    void OnTickCollected(std::uint64_t ticket, const TickReadings &readings);
    void EvaluateTick(const TickReadings &readings);
    void StopTimerAndWait();
    void UpdateAlerts();

    // ---- commands ----
    void Command(int id);
    void LoadDefaultCommand();
    void SaveSettingCommand();
    void ShowTempUnit();
    void ShowAbout();
    void ShowHelp();
    void CloseDeviceAndEnd();

    // ---- the window's life ----
    void HideBehindIcon();
    void SetBehindIcon(bool behind);
    void Restore();
    void IconMessage(UINT mouseMessage);
    void PopUpIconMenu();

    // PanelObserver: a row of the model changed.
    void RowChanged(const PanelRow &row, RowChange change) override;
    // AlertSink: the rules tell a raised warning as a balloon; the
    // power-off is not offered here, so the countdown never starts.
    void AlertRaised(const AlertEvent &event) override;
    void AlertCleared(const AlertEvent &) override {}
    void CountdownStarted(std::uint64_t, const std::string &) override {}
    void CountdownEnded() override {}
    void PowerOffDue() override {}

    HINSTANCE instance_;
    ProgramContext &program_;
    PanelModel panel_;
    AlertRules alerts_;

    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    HMENU iconMenu_ = nullptr;  // the menu "Test" with "&Restore" and "E&xit"
    UINT taskbarCreated_ = 0;   // the shell's message when its task bar is made anew

    HFONT windowFont_ = nullptr, frameFont_ = nullptr, rowFont_ = nullptr, listFont_ = nullptr;
    HICON bigIcon_ = nullptr, smallIcon_ = nullptr, warningIcon_ = nullptr;
    HBITMAP lamps_[2] = {};
    HBRUSH redBrush_ = nullptr, greenBrush_ = nullptr, blackBrush_ = nullptr, menuTextBrush_ = nullptr;

    std::array<std::array<HWND, kColumns>, kPanelRows> rows_{};
    std::array<bool, kPanelRows> statusRed_{};
    HWND list_ = nullptr, statusBar_ = nullptr, warnLine_ = nullptr, warningBar_ = nullptr;
    std::unique_ptr<WarningArea> warningArea_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<DeviceThread> device_;

    HWND tempUnit_ = nullptr;  // frmTempUnit while open
    HWND about_ = nullptr;     // frmAbout while open

    bool behindIcon_ = false;
    bool rowsStale_ = false;
    bool iconMenuOpen_ = false;
    bool tickRunning_ = false;
    bool tickHeld_ = false;
    std::uint64_t ticket_ = 0;  // bumped when the panel is rebuilt: older readings are dropped
    bool timerRunning_ = false;
    bool built_ = false;  // every control made: the window procedure handles messages

};

// The failure handler start-up installs once the window step begins: a
// library function that cannot be bound (on any thread) is told once in a
// box, then the program ends through its message loop with status 1.
void ReportUnboundFunction(const std::string &text);

}  // namespace corvmon::win32
