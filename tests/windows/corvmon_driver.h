// The window tests' driver: runs the built corvmon.exe from a program
// directory of its own, under the same Wine session, with the probe
// (window_probe.cpp) hooked into its window thread, and reads what it
// shows: its windows and controls, its message boxes, what it asked of the
// shell. Keys go in through the system's input (SendInput), screenshots
// come from the X server the session shows on.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe_protocol.h"
#include "win_support.h"

namespace wintest {

// One control as the probe saw it.
struct ShownControl {
    std::string window;  // the class of its top-level window ("Monpanel", "#32770")
    int id = 0;
    std::string name, className;
    bool visible = false, enabled = false;
    int x = 0, y = 0, width = 0, height = 0;
    int needW = -1, roomW = -1, needH = -1, roomH = -1;
    std::string text;
    std::map<std::string, long long> values;  // "pos", "min", "max", "selstart", "selend"
};

struct ShownWindow {
    std::string className, title;
    bool visible = false;
    int clientWidth = 0, clientHeight = 0, dpi = 0, menuLines = 0;
    RECT screen{};  // where it lies on the screen
};

// One dump of the program's windows.
struct Shown {
    std::vector<ShownWindow> windows;
    std::vector<ShownControl> controls;
    std::map<std::string, std::vector<std::string>> items;  // list box name -> rows
    std::map<std::string, std::string> state;               // "focus", "WarningList.selection", ...
    struct Tray {
        int calls = 0;
        bool present = false;
        unsigned long size = 0, flags = 0, callback = 0;
        bool warningIcon = false;
        std::string tip;
    } tray;
    std::vector<std::pair<std::string, std::string>> balloons;  // title, text
    std::vector<std::string> shell;                             // "verb\tfile\tdirectory"
    // Menu items: window class -> "path id text" lines in order.
    std::map<std::string, std::vector<std::string>> menus;
    std::string raw;  // the probe's reply as it came, for a failure's message

    const ShownWindow *Window(const std::string &className) const;
    // The control of that name (in the main window unless `window` says).
    const ShownControl *Control(const std::string &name, const std::string &window = "Monpanel") const;
    // Its text; "(missing)" when there is no such control.
    std::string Text(const std::string &name) const;
    long long Value(const std::string &name, const std::string &key) const;
};

// A message box the program showed, as read from the box itself.
struct Box {
    std::string caption, text;
};

// A program directory: the built program, libraries, driver image and
// delivered files, copied in.
class ProgramDir {
public:
    ProgramDir();
    const std::string &path() const { return dir_.path(); }
    std::string operator/(const std::string &name) const { return dir_ / name; }
    // The board the driver image serves: GenPort.profile beside it.
    void SetProfile(const std::string &text) const { dir_.Write("GenPort.profile", text); }
    void UseSampleProfile(const std::string &file) const;
    void Write(const std::string &name, const std::string &text) const { dir_.Write(name, text); }
    void CopyIn(const std::string &from, const std::string &name) const { dir_.CopyIn(from, name); }
    std::string Read(const std::string &name) const;

private:
    TempDir dir_;
};

// The built files (relative to the test program, as the build lays them out).
std::string BuiltFile(const std::string &name);
std::string SampleProfileFile(const std::string &name);
std::string TestFile(const std::string &name);

// The running program.
class Corvmon {
public:
    // Starts `dir`\corvmon.exe (or `program`, relative to `dir`) with the
    // probe hooked in before its first window.
    explicit Corvmon(const std::string &dir, const std::string &program = "corvmon.exe");
    // Ends it: "&Exit" (which closes the device and removes the driver's
    // service), else it is terminated and the service removed.
    ~Corvmon();
    Corvmon(const Corvmon &) = delete;
    Corvmon &operator=(const Corvmon &) = delete;

    DWORD pid() const { return process_.dwProcessId; }
    // The main window once it exists (nullptr on time-out or when the
    // program ended first).
    HWND WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    HWND window() const { return window_; }
    bool Running() const;
    // Waits for the program to end; its exit status, or nothing on time-out.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout);

    // The next message box of the program, read and closed with its OK
    // button; nothing when none comes in time or the program ends.
    std::optional<Box> NextBox(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // A dump through the probe.
    Shown Dump();
    // Dumps until `ready` holds (or the time is up: the last dump).
    Shown DumpWhen(const std::function<bool(const Shown &)> &ready,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string Ask(probe::Command command);

    // A menu command, as the menu sends it.
    void Command(int id) const;
    // The icon's mouse message, as the shell sends it while the window is
    // hidden (WM_LBUTTONDBLCLK restores the window).
    void IconMessage(UINT mouseMessage) const;
    // Brings the window to the front and gives it the keyboard.
    void Activate() const;

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    TempDir replies_;
    long long sequence_ = 0;
    HMODULE probe_ = nullptr;
    HHOOK hooks_[2] = {};
};

// Keys through the system's input queue (the focused window gets them).
void PressKey(WORD key, bool control = false, bool alt = false, bool shift = false);

// Whether the session shows on an X display (the window tests need one).
bool HaveDisplay();

// A picture of the screen into `path` (a PNG, by ImageMagick's import on
// the X display), cut to `area` when it is not empty; whether it arrived.
bool Screenshot(const std::string &path, RECT area = {});
// The part of the screen the program's shown windows cover, with a margin;
// with `tray`, also the notification area in the screen's lower right.
RECT ShownArea(const Shown &shown, bool tray = false);

// The path as the Unix host names it (empty when not under Wine).
std::string UnixPath(const std::string &path);
// Starts `script` with the host's /bin/sh; Wine does not wait for it.
bool StartUnix(const std::string &script);

// The screen's logical pixels per inch for programs started from now on
// (Wine's LogPixels); restored when the object goes.
class ScopedDpi {
public:
    explicit ScopedDpi(DWORD dpi);
    ~ScopedDpi();

private:
    std::optional<DWORD> previous_;
};

// The user's application data folder's Corvane directory, emptied (and
// removed) at construction and destruction.
class ScopedUserSettings {
public:
    ScopedUserSettings();
    ~ScopedUserSettings();
    std::string Directory() const { return directory_; }
    std::string File() const { return directory_ + "\\limtab.dat"; }

private:
    std::string directory_;
};

std::string ReadWholeFile(const std::string &path);

}  // namespace wintest
