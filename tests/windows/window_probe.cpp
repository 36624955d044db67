// A probe the window tests put into the real corvmon.exe: a DLL the test's
// driver hooks into the program's window thread (SetWindowsHookEx,
// WH_GETMESSAGE), so it runs on that thread with the program's own windows,
// fonts and scale. The program knows nothing of it.
//
// It reads the directory named by CORVANE_PROBE_DIR (from the program's
// environment, which the driver sets) and answers the commands the driver
// posts as the registered message "CorvaneProbeCommand" (WPARAM: the
// command, LPARAM: its sequence number) with a file <dir>\reply-<n>.txt,
// written to a temporary name and moved into place:
//
//   kDump: every window of the program and its controls as the program
//     draws them, one tab-separated line each:
//       window <class> <visible> <client w> <client h> <dpi> <menu bar lines> <title>
//              <left> <top> <right> <bottom>        (on the screen)
//       control <window class> <id> <name> <class> <visible> <enabled> <x> <y> <w> <h>
//               <need w> <room w> <need h> <room h> <text>
//       value <name> <key> <value>          (positions, ranges, bands)
//       item <name> <row> <text>            (list box items)
//       state <key> <value>                 (focus, list selection and top index)
//       menu <window class> <path> <id> <text>  (the menu bar, an open pop-up menu)
//     then what the program asked of the shell, recorded in its imports
//     (the calls go on to the shell unchanged, except the help viewer):
//       tray <calls> <present> <cbSize> <flags> <callback> <warning icon> <tip>
//       balloon <title> <text>              (each NIF_INFO, in order)
//       shell <verb> <file> <directory>     (each ShellExecuteA of sensgate.dll,
//                                            answered 42 and never carried out:
//                                            no browser starts in a test)
//   kLoopStart: a thread of the probe's posts a stamped message to the
//     window every 50 ms; the hook notes how long each waited in the
//     window thread's queue (the event-loop delay).
//   kLoopReport: samples, p50_ms, p99_ms, max_ms of those delays.
//   kEndMenu: closes an open menu (EndMenu).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "control_ids.h"
#include "import_slot.h"
#include "probe_protocol.h"

namespace {

using corvmon::win32::ControlName;

std::string gDirectory;
std::mutex gMutex;  // the records below, written by the shell's callers

struct TrayRecord {
    int calls = 0;
    bool present = false;
    NOTIFYICONDATAA data{};
    std::vector<std::pair<std::string, std::string>> balloons;
} gTray;
std::vector<std::string> gShell;

ULONG_PTR gNotifyOriginal = 0;
ULONG_PTR gShellExecuteOriginal = 0;

BOOL WINAPI RecordNotifyIcon(DWORD message, PNOTIFYICONDATAA data) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        ++gTray.calls;
        if (message == NIM_ADD) gTray.present = true;
        if (message == NIM_DELETE) gTray.present = false;
        const UINT flags = data->uFlags;
        if (message != NIM_DELETE) {
            gTray.data.cbSize = data->cbSize;
            if (flags & NIF_ICON) gTray.data.hIcon = data->hIcon;
            if (flags & NIF_TIP) std::memcpy(gTray.data.szTip, data->szTip, sizeof gTray.data.szTip);
            if (flags & NIF_MESSAGE) gTray.data.uCallbackMessage = data->uCallbackMessage;
            if (flags & (NIF_ICON | NIF_TIP | NIF_MESSAGE)) gTray.data.uFlags = flags;
            if ((flags & NIF_INFO) && data->cbSize >= NOTIFYICONDATAA_V2_SIZE)
                gTray.balloons.emplace_back(data->szInfoTitle, data->szInfo);
        }
    }
    return reinterpret_cast<decltype(&Shell_NotifyIconA)>(gNotifyOriginal)(message, data);
}

HINSTANCE WINAPI RecordShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    std::lock_guard<std::mutex> lock(gMutex);
    gShell.push_back(std::string(verb != nullptr ? verb : "(none)") + "\t" + (file != nullptr ? file : "") + "\t" +
                     (directory != nullptr ? directory : "") + (parameters != nullptr ? "\tparameters" : ""));
    return reinterpret_cast<HINSTANCE>(42);
}

void Patch(HMODULE module, const char *dll, const char *function, ULONG_PTR with, ULONG_PTR *original) {
    if (module == nullptr || *original != 0) return;
    if (ULONG_PTR *slot = wintest::ImportSlot(module, dll, function)) *original = wintest::ReplaceImport(slot, with);
}

std::string Clean(std::string text) {
    for (char &c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string Text(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

SIZE Need(HWND control, const std::string &text, int wrapWidth) {
    SIZE need{0, 0};
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT box{0, 0, wrapWidth, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    need.cx = box.right - box.left;
    need.cy = box.bottom - box.top;
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need;
}

// Whether a pixel of the sign's yellow is in the icon: the warning icon.
bool IsWarningIcon(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return false;
    BITMAP bitmap{};
    GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = bitmap.bmWidth;
    header.bmiHeader.biHeight = -bitmap.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<std::size_t>(bitmap.bmWidth * bitmap.bmHeight));
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return std::any_of(pixels.begin(), pixels.end(), [](DWORD p) { return (p & 0xFFFFFF) == 0xFFC400; });
}

struct Dump {
    std::string out;
    DWORD process = GetCurrentProcessId();

    void Line(const std::string &line) { out += line + "\n"; }

    std::string NameOf(HWND control) {
        std::string name = ControlName(GetDlgCtrlID(control));
        if (name.empty()) name = "id" + std::to_string(GetDlgCtrlID(control));
        return name;
    }

    void Control(const std::string &top, HWND control) {
        const std::string cls = ClassOf(control);
        const std::string name = NameOf(control);
        const LONG style = GetWindowLongA(control, GWL_STYLE);
        RECT box{};
        GetWindowRect(control, &box);
        MapWindowPoints(nullptr, GetAncestor(control, GA_ROOT), reinterpret_cast<POINT *>(&box), 2);
        RECT client{};
        GetClientRect(control, &client);
        std::string text = Text(control);
        int needW = -1, roomW = -1, needH = -1, roomH = -1;
        const bool isStatic = _stricmp(cls.c_str(), "Static") == 0;
        const bool isButton = _stricmp(cls.c_str(), "Button") == 0;
        if (isStatic && !text.empty() && (style & SS_TYPEMASK) <= SS_RIGHT) {
            // A bordered label's text keeps a pixel from its border.
            const int margin = (style & WS_BORDER) ? 1 : 0;
            roomW = client.right - 2 * margin;
            roomH = client.bottom - 2 * margin;
            const bool single = (style & SS_CENTERIMAGE) != 0;
            const SIZE need = Need(control, text, single ? 0 : roomW);
            needW = need.cx;
            needH = need.cy;
        } else if (isButton && !text.empty()) {
            const LONG type = style & BS_TYPEMASK;
            const SIZE need = Need(control, text, 0);
            needW = need.cx;
            needH = need.cy;
            if (type == BS_GROUPBOX) {
                roomW = client.right - 2 * MulDiv(8, GetDpi(), 96);  // the caption's indent on each side
                roomH = client.bottom;
            } else if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON || type == BS_AUTOCHECKBOX) {
                roomW = client.right - GetSystemMetrics(SM_CXMENUCHECK) - MulDiv(4, GetDpi(), 96);
                roomH = client.bottom;
            } else {
                roomW = client.right - 2 * GetSystemMetrics(SM_CXEDGE) - 2;
                roomH = client.bottom - 2 * GetSystemMetrics(SM_CYEDGE);
            }
        } else if (_stricmp(cls.c_str(), STATUSCLASSNAMEA) == 0) {
            char part[512] = {};
            SendMessageA(control, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(part));
            text = part;
            if (!text.empty()) {
                const SIZE need = Need(control, text, 0);
                needW = need.cx;
                needH = need.cy;
                RECT partBox{};
                SendMessageA(control, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&partBox));
                roomW = partBox.right - partBox.left - 2 * GetSystemMetrics(SM_CXEDGE);
                roomH = partBox.bottom - partBox.top;
            }
        } else if (_stricmp(cls.c_str(), "ListBox") == 0) {
            const int count = static_cast<int>(SendMessageA(control, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                char item[512] = {};
                SendMessageA(control, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
                Line("item\t" + name + "\t" + std::to_string(i) + "\t" + Clean(item));
                const SIZE need = Need(control, item, 0);
                needW = std::max<int>(needW, need.cx);
                needH = std::max<int>(needH, need.cy);
            }
            roomW = client.right;
            roomH = static_cast<int>(SendMessageA(control, LB_GETITEMHEIGHT, 0, 0));
            Line("state\t" + name + ".selection\t" + std::to_string(SendMessageA(control, LB_GETCURSEL, 0, 0)));
            Line("state\t" + name + ".top\t" + std::to_string(SendMessageA(control, LB_GETTOPINDEX, 0, 0)));
        }
        Values(name, cls, control);
        if (isStatic) {
            // The background the program paints the label on, as the label
            // itself asks its parent for it.
            HDC dc = CreateCompatibleDC(nullptr);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            SendMessageA(GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(control));
            Value(name, "background", static_cast<LRESULT>(GetBkColor(dc)));
            DeleteDC(dc);
        }
        Line("control\t" + top + "\t" + std::to_string(GetDlgCtrlID(control)) + "\t" + name + "\t" + cls + "\t" +
             std::to_string(IsWindowVisible(control) ? 1 : 0) + "\t" + std::to_string(IsWindowEnabled(control) ? 1 : 0) +
             "\t" + std::to_string(box.left) + "\t" + std::to_string(box.top) + "\t" +
             std::to_string(box.right - box.left) + "\t" + std::to_string(box.bottom - box.top) + "\t" +
             std::to_string(needW) + "\t" + std::to_string(roomW) + "\t" + std::to_string(needH) + "\t" +
             std::to_string(roomH) + "\t" + Clean(text));
    }

    static int GetDpi() {
        HDC dc = GetDC(nullptr);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        return dpi;
    }

    void Value(const std::string &name, const char *key, LRESULT value) {
        Line("value\t" + name + "\t" + key + "\t" + std::to_string(static_cast<long long>(value)));
    }

    void Values(const std::string &name, const std::string &cls, HWND control) {
        if (_stricmp(cls.c_str(), TRACKBAR_CLASSA) == 0) {
            Value(name, "pos", SendMessageA(control, TBM_GETPOS, 0, 0));
            Value(name, "min", SendMessageA(control, TBM_GETRANGEMIN, 0, 0));
            Value(name, "max", SendMessageA(control, TBM_GETRANGEMAX, 0, 0));
            Value(name, "selstart", SendMessageA(control, TBM_GETSELSTART, 0, 0));
            Value(name, "selend", SendMessageA(control, TBM_GETSELEND, 0, 0));
        } else if (_stricmp(cls.c_str(), PROGRESS_CLASSA) == 0) {
            Value(name, "pos", SendMessageA(control, PBM_GETPOS, 0, 0));
        } else if (_stricmp(cls.c_str(), UPDOWN_CLASSA) == 0) {
            int low = 0, high = 0;
            SendMessageA(control, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
            Value(name, "pos", SendMessageA(control, UDM_GETPOS32, 0, 0));
            Value(name, "min", low);
            Value(name, "max", high);
        } else if (_stricmp(cls.c_str(), "ScrollBar") == 0) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            GetScrollInfo(control, SB_CTL, &info);
            Value(name, "pos", info.nPos);
            Value(name, "min", info.nMin);
            Value(name, "max", info.nMax);
        }
    }

    void Window(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        MENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        int menuLines = 0;
        if (GetMenu(window) != nullptr && GetMenuBarInfo(window, OBJID_MENU, 0, &bar)) {
            const int line = GetSystemMetrics(SM_CYMENU);
            menuLines = line > 0 ? ((bar.rcBar.bottom - bar.rcBar.top) + line / 2) / line : 1;
        }
        const std::string cls = ClassOf(window);
        RECT screen{};
        GetWindowRect(window, &screen);
        Line("window\t" + cls + "\t" + std::to_string(IsWindowVisible(window) ? 1 : 0) + "\t" +
             std::to_string(client.right) + "\t" + std::to_string(client.bottom) + "\t" + std::to_string(GetDpi()) +
             "\t" + std::to_string(menuLines) + "\t" + Clean(Text(window)) + "\t" + std::to_string(screen.left) + "\t" +
             std::to_string(screen.top) + "\t" + std::to_string(screen.right) + "\t" + std::to_string(screen.bottom));
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            Control(cls, child);
        if (HMENU menuBar = GetMenu(window)) Menu(cls, menuBar, "");
        // An open pop-up menu names its menu.
        if (cls == "#32768" && IsWindowVisible(window))
            if (HMENU popup = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0))) Menu(cls, popup, "");
    }

    // Every item of a menu and its submenus: "menu <path> <id> <text>",
    // the path the item's position in each level ("0", "0.2").
    void Menu(const std::string &owner, HMENU menu, const std::string &path) {
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            char text[256] = {};
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            const std::string at = path.empty() ? std::to_string(i) : path + "." + std::to_string(i);
            const UINT id = GetMenuItemID(menu, i);
            Line("menu\t" + owner + "\t" + at + "\t" + std::to_string(static_cast<int>(id)) + "\t" + Clean(text));
            if (HMENU sub = GetSubMenu(menu, i)) Menu(owner, sub, at);
        }
    }

    static BOOL CALLBACK EachWindow(HWND window, LPARAM self) {
        auto *dump = reinterpret_cast<Dump *>(self);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        const std::string cls = ClassOf(window);
        if (owner == dump->process && cls != "IME" && cls != "tooltips_class32" && Text(window) != "Default IME")
            dump->Window(window);
        return TRUE;
    }

    std::string Build() {
        EnumWindows(&Dump::EachWindow, reinterpret_cast<LPARAM>(this));
        HWND focus = GetFocus();
        Line("state\tfocus\t" + (focus != nullptr ? NameOf(focus) : std::string("(none)")));
        std::lock_guard<std::mutex> lock(gMutex);
        char tip[sizeof gTray.data.szTip + 1] = {};
        std::memcpy(tip, gTray.data.szTip, sizeof gTray.data.szTip);
        Line("tray\t" + std::to_string(gTray.calls) + "\t" + std::to_string(gTray.present ? 1 : 0) + "\t" +
             std::to_string(gTray.data.cbSize) + "\t" + std::to_string(gTray.data.uFlags) + "\t" +
             std::to_string(gTray.data.uCallbackMessage) + "\t" + std::to_string(IsWarningIcon(gTray.data.hIcon) ? 1 : 0) +
             "\t" + Clean(tip));
        for (const auto &[title, text] : gTray.balloons) Line("balloon\t" + Clean(title) + "\t" + Clean(text));
        for (const std::string &call : gShell) Line("shell\t" + call);
        return out;
    }
};

void Reply(LPARAM sequence, const std::string &text) {
    const std::string name = gDirectory + "\\reply-" + std::to_string(static_cast<long long>(sequence)) + ".txt";
    const std::string temporary = name + ".tmp";
    if (FILE *file = std::fopen(temporary.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

// ---- the event-loop delay ----
struct Loop {
    std::atomic<bool> running{false};
    HWND window = nullptr;
    LARGE_INTEGER frequency{};
    std::vector<double> delaysMs;  // on the window thread only
} gLoop;

DWORD WINAPI PostStamps(LPVOID) {
    while (gLoop.running) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        PostMessageA(gLoop.window, probe::StampMessage(), 0, static_cast<LPARAM>(now.QuadPart & 0x7FFFFFFFFFFFLL));
        Sleep(50);
    }
    return 0;
}

std::string LoopReport() {
    std::vector<double> sorted = gLoop.delaysMs;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return "samples 0\n";
    const auto at = [&](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]; };
    char text[256];
    std::snprintf(text, sizeof text, "samples %zu\np50_ms %.3f\np99_ms %.3f\nmax_ms %.3f\n", sorted.size(), at(0.5),
                  at(0.99), sorted.back());
    return text;
}

void Handle(const MSG &message) {
    if (message.message == probe::StampMessage()) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const long long sent = static_cast<long long>(message.lParam);
        const long long waited = (now.QuadPart & 0x7FFFFFFFFFFFLL) - sent;
        gLoop.delaysMs.push_back(static_cast<double>(waited) * 1000.0 / static_cast<double>(gLoop.frequency.QuadPart));
        return;
    }
    if (message.message != probe::CommandMessage()) return;
    switch (static_cast<probe::Command>(message.wParam)) {
    case probe::Command::Dump:
        Reply(message.lParam, Dump{}.Build());
        break;
    case probe::Command::LoopStart:
        if (!gLoop.running.exchange(true)) {
            gLoop.window = message.hwnd;
            QueryPerformanceFrequency(&gLoop.frequency);
            gLoop.delaysMs.clear();
            CloseHandle(CreateThread(nullptr, 0, &PostStamps, nullptr, 0, nullptr));
        }
        Reply(message.lParam, "started\n");
        break;
    case probe::Command::LoopReport:
        Reply(message.lParam, LoopReport());
        break;
    case probe::Command::EndMenu:
        EndMenu();
        Reply(message.lParam, "ended\n");
        break;
    }
}

}  // namespace

// Takes the imports' places the first time a hook runs in the program.
// The program's own import of the shell's icon function is there from the
// start; sensgate.dll is loaded by the program's first library call, so
// its import is taken as soon as a hook finds it loaded.
void Prepare() {
    static const bool directory = [] {
        char path[MAX_PATH] = {};
        if (GetEnvironmentVariableA("CORVANE_PROBE_DIR", path, MAX_PATH) > 0) gDirectory = path;
        return true;
    }();
    (void)directory;
    Patch(GetModuleHandleA(nullptr), "SHELL32.dll", "Shell_NotifyIconA", reinterpret_cast<ULONG_PTR>(&RecordNotifyIcon),
          &gNotifyOriginal);
    Patch(GetModuleHandleA("sensgate.dll"), "SHELL32.dll", "ShellExecuteA",
          reinterpret_cast<ULONG_PTR>(&RecordShellExecute), &gShellExecuteOriginal);
}

// Set on the program's thread before it runs: the first window it makes
// (the main window, or a start-up failure's box) loads the probe, before
// the icon is added.
extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeCbt(int code, WPARAM wParam, LPARAM lParam) {
    Prepare();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Every message the window thread takes from its queue passes here first.
extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeGetMessage(int code, WPARAM removal, LPARAM lParam) {
    Prepare();
    if (code == HC_ACTION && removal == PM_REMOVE && !gDirectory.empty()) Handle(*reinterpret_cast<MSG *>(lParam));
    return CallNextHookEx(nullptr, code, removal, lParam);
}
