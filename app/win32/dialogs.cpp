#include "dialogs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/panel_rules.h"
#include "resource.h"
#include "ui_support.h"

namespace corvmon::win32 {

namespace {

// What a dialog keeps while it is open (its window's user data); deleted
// when the window is.
struct DialogState {
    HWND *open = nullptr;
    std::vector<HFONT> fonts;
    virtual ~DialogState() {
        for (HFONT font : fonts) DeleteObject(font);
    }
};

struct TempUnitState : DialogState {
    SettingsModel *settings = nullptr;
    PanelModel *panel = nullptr;
};

struct AboutState : DialogState {
    const SettingsModel *settings = nullptr;
    HICON bigIcon = nullptr, smallIcon = nullptr;
};

template <typename State>
State *StateOf(HWND dialog) {
    return reinterpret_cast<State *>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Gives `control` a font of the design and keeps it for the dialog's life.
void SetFont(HWND dialog, DialogState &state, int control, HFONT font) {
    state.fonts.push_back(font);
    SendDlgItemMessageA(dialog, control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Close(HWND dialog) { DestroyWindow(dialog); }

void Forget(HWND dialog) {
    DialogState *state = StateOf<DialogState>(dialog);
    if (state == nullptr) return;
    if (state->open != nullptr) *state->open = nullptr;
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    delete state;
}

// Centred on the work area of the screen.
void Centre(HWND dialog) {
    RECT box{}, work{};
    GetWindowRect(dialog, &box);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int width = box.right - box.left, height = box.bottom - box.top;
    SetWindowPos(dialog, nullptr, work.left + std::max(0L, (work.right - work.left - width) / 2),
                 work.top + std::max(0L, (work.bottom - work.top - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Widens the dialog and `frame` by what `frame`'s caption lacks at its font
// (the caption sits in the frame's top edge after a few pixels on each side).
void WidenForCaption(HWND dialog, int frameId, const std::string &caption) {
    HWND frame = GetDlgItem(dialog, frameId);
    RECT box{};
    GetWindowRect(frame, &box);
    const int need = TextNeed(frame, caption).cx + Scale(16);
    const int lack = need - (box.right - box.left);
    if (lack <= 0) return;
    SetWindowPos(frame, nullptr, 0, 0, box.right - box.left + lack, box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT outer{};
    GetWindowRect(dialog, &outer);
    SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + lack, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The button stays in the middle.
    HWND ok = GetDlgItem(dialog, IDOK);
    RECT button{};
    GetWindowRect(ok, &button);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&button), 2);
    SetWindowPos(ok, nullptr, button.left + lack / 2, button.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What both dialogs do alike: the close box closes, and the window's end
// forgets the dialog. Nothing else is handled here.
INT_PTR Closing(HWND dialog, UINT message) {
    if (message == WM_CLOSE) {
        Close(dialog);
        return TRUE;
    }
    if (message == WM_NCDESTROY) Forget(dialog);
    return FALSE;
}

INT_PTR CALLBACK TempUnitProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto *state = reinterpret_cast<TempUnitState *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
        for (int control : {IDC_UNITFRAME, IDC_CELSIUS, IDC_FAHRENHEIT, IDOK})
            SetFont(dialog, *state, control, MakeFont("Times New Roman", 10.5));
        WidenForCaption(dialog, IDC_UNITFRAME, "Please select the temperature unit");
        // Load: the option that matches the unit in force.
        CheckRadioButton(dialog, IDC_CELSIUS, IDC_FAHRENHEIT,
                         state->settings->current.TempUnit == "C" ? IDC_CELSIUS : IDC_FAHRENHEIT);
        Centre(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // Command1_Click: a unit already in force closes the dialog and
            // changes nothing.
            TempUnitState *state = StateOf<TempUnitState>(dialog);
            const bool celsius = IsDlgButtonChecked(dialog, IDC_CELSIUS) == BST_CHECKED;
            if (ApplyUnitChoice(*state->settings, celsius)) state->panel->RebuildTemperatureRows();
            Close(dialog);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {  // the close box (and Escape): no change
            Close(dialog);
            return TRUE;
        }
        return FALSE;
    default:
        return Closing(dialog, message);
    }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto *state = reinterpret_cast<AboutState *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state->bigIcon));
        SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state->smallIcon));
        SetFont(dialog, *state, IDC_PRODUCTSTRING, MakeFont("Times New Roman", 13.5));
        SetFont(dialog, *state, IDC_COPYRIGHTSTRING, MakeFont("Times New Roman", 9));
        SetFont(dialog, *state, IDOK, MakeFont("Times New Roman", 9));
        // Load: both texts from the settings file (empty ones stay empty).
        SetDlgItemTextA(dialog, IDC_PRODUCTSTRING, state->settings->ProductTitle.c_str());
        SetDlgItemTextA(dialog, IDC_COPYRIGHTSTRING, state->settings->NoticeText.c_str());
        Centre(dialog);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_COPYRIGHTSTRING) {
            // Navy blue text.
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kNavy);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {  // cmdOk, the close box
            Close(dialog);
            return TRUE;
        }
        return FALSE;
    default:
        return Closing(dialog, message);
    }
}

}  // namespace

HWND OpenTempUnitDialog(HINSTANCE instance, SettingsModel &settings, PanelModel &panel, HWND *open) {
    auto state = std::make_unique<TempUnitState>();
    state->open = open;
    state->settings = &settings;
    state->panel = &panel;
    // The dialog owns its state from WM_INITDIALOG on and deletes it with
    // its window.
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_TEMPUNIT), nullptr, &TempUnitProc,
                                     reinterpret_cast<LPARAM>(state.release()));
    if (dialog == nullptr) return nullptr;
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

HWND OpenAboutBox(HINSTANCE instance, const SettingsModel &settings, HICON bigIcon, HICON smallIcon, HWND *open) {
    auto state = std::make_unique<AboutState>();
    state->open = open;
    state->settings = &settings;
    state->bigIcon = bigIcon;
    state->smallIcon = smallIcon;
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, &AboutProc,
                                     reinterpret_cast<LPARAM>(state.release()));
    if (dialog == nullptr) return nullptr;
    ShowWindow(dialog, SW_SHOW);
    return dialog;
}

}  // namespace corvmon::win32
