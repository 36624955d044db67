#include "corvmon_driver.h"

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "resource.h"

namespace wintest {

namespace {

using Clock = std::chrono::steady_clock;

// Programs of the driver's that run now.
int gLive = 0;

std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

Shown Parse(const std::string &text) {
    Shown shown;
    shown.raw = text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = Split(line);
        const std::string &kind = f[0];
        if (kind == "window" && f.size() >= 12) {
            shown.windows.push_back({f[1], f[7], f[2] == "1", std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                                     std::stoi(f[6]), RECT{std::stoi(f[8]), std::stoi(f[9]), std::stoi(f[10]),
                                                           std::stoi(f[11])}});
        } else if (kind == "control" && f.size() >= 16) {
            ShownControl c;
            c.window = f[1];
            c.id = std::stoi(f[2]);
            c.name = f[3];
            c.className = f[4];
            c.visible = f[5] == "1";
            c.enabled = f[6] == "1";
            c.x = std::stoi(f[7]);
            c.y = std::stoi(f[8]);
            c.width = std::stoi(f[9]);
            c.height = std::stoi(f[10]);
            c.needW = std::stoi(f[11]);
            c.roomW = std::stoi(f[12]);
            c.needH = std::stoi(f[13]);
            c.roomH = std::stoi(f[14]);
            c.text = f[15];
            shown.controls.push_back(std::move(c));
        } else if (kind == "value" && f.size() >= 4) {
            // Values come before their control's line.
            shown.state["value:" + f[1] + ":" + f[2]] = f[3];
        } else if (kind == "item" && f.size() >= 4) {
            shown.items[f[1]].push_back(f[3]);
        } else if (kind == "state" && f.size() >= 3) {
            shown.state[f[1]] = f[2];
        } else if (kind == "tray" && f.size() >= 8) {
            shown.tray = {std::stoi(f[1]), f[2] == "1", std::stoul(f[3]), std::stoul(f[4]), std::stoul(f[5]),
                          f[6] == "1", f[7]};
        } else if (kind == "balloon" && f.size() >= 3) {
            shown.balloons.emplace_back(f[1], f[2]);
        } else if (kind == "menu" && f.size() >= 5) {
            shown.menus[f[1]].push_back(f[2] + " " + f[3] + " " + f[4]);
        } else if (kind == "shell" && f.size() >= 4) {
            shown.shell.push_back(f[1] + "\t" + f[2] + "\t" + f[3]);
        }
    }
    for (ShownControl &c : shown.controls)
        for (const char *key : {"pos", "min", "max", "selstart", "selend", "background"}) {
            const auto found = shown.state.find("value:" + c.name + ":" + key);
            if (found != shown.state.end()) c.values[key] = std::stoll(found->second);
        }
    return shown;
}

std::string EnvironmentValue(const char *name) {
    char value[4096] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

struct FoundWindow {
    DWORD pid;
    const char *className;
    HWND found;
};

BOOL CALLBACK FindOf(HWND window, LPARAM data) {
    auto *wanted = reinterpret_cast<FoundWindow *>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner == wanted->pid && std::strcmp(name, wanted->className) == 0 &&
        (std::strcmp(wanted->className, "#32770") != 0 || IsWindowVisible(window))) {
        wanted->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WindowOf(DWORD pid, const char *className) {
    FoundWindow wanted{pid, className, nullptr};
    EnumWindows(&FindOf, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

}  // namespace

const ShownWindow *Shown::Window(const std::string &className) const {
    for (const ShownWindow &w : windows)
        if (w.className == className) return &w;
    return nullptr;
}

const ShownControl *Shown::Control(const std::string &name, const std::string &window) const {
    for (const ShownControl &c : controls)
        if (c.name == name && c.window == window) return &c;
    return nullptr;
}

std::string Shown::Text(const std::string &name) const {
    const ShownControl *c = Control(name);
    return c != nullptr ? c->text : "(missing)";
}

long long Shown::Value(const std::string &name, const std::string &key) const {
    const ShownControl *c = Control(name);
    if (c == nullptr) return -999999;
    const auto found = c->values.find(key);
    return found != c->values.end() ? found->second : -999999;
}

std::string BuiltFile(const std::string &name) { return BesideProgram(std::string(BIN_DIR) + "\\" + name); }
std::string SampleProfileFile(const std::string &name) {
    return BesideProgram(std::string(PROFILE_DIR) + "\\" + name);
}
std::string TestFile(const std::string &name) { return BesideProgram(name); }

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramDir::ProgramDir() {
    for (const char *file : {"corvmon.exe", "sensgate.dll", "chipmod.dll", "GenPort.sys", "limtab.dat", "corvane.htm"})
        dir_.CopyIn(BuiltFile(file), file);
}

void ProgramDir::UseSampleProfile(const std::string &file) const {
    dir_.CopyIn(SampleProfileFile(file), "GenPort.profile");
}

std::string ProgramDir::Read(const std::string &name) const { return ReadWholeFile(dir_ / name); }

// ---------------------------------------------------------------------------

Corvmon::Corvmon(const std::string &dir, const std::string &program) {
    // The probe's replies go to a directory of its own, named in the
    // program's environment.
    SetEnvironmentVariableA("CORVANE_PROBE_DIR", replies_.path().substr(0, replies_.path().size() - 1).c_str());
    std::string command = "\"" + dir + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // A service an earlier program left running would keep the driver image
    // (and board) of its own directory; one a program started now uses is
    // left alone.
    if (gLive++ == 0) RemoveService("GenPort");
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, dir.c_str(),
                        &startup, &process_))
        throw std::runtime_error("cannot start " + command);
    SetEnvironmentVariableA("CORVANE_PROBE_DIR", nullptr);
#ifndef PROBE_DLL
#define PROBE_DLL "corvmon_probe.dll"
#endif
    probe_ = LoadLibraryA(TestFile(PROBE_DLL).c_str());
    if (probe_ == nullptr) throw std::runtime_error("cannot load corvmon_probe.dll");
    const auto cbt = reinterpret_cast<HOOKPROC>(reinterpret_cast<void *>(GetProcAddress(probe_, probe::kCbtHook)));
    const auto messages =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void *>(GetProcAddress(probe_, probe::kGetMessageHook)));
    hooks_[0] = SetWindowsHookExA(WH_CBT, cbt, probe_, process_.dwThreadId);
    hooks_[1] = SetWindowsHookExA(WH_GETMESSAGE, messages, probe_, process_.dwThreadId);
    ResumeThread(process_.hThread);
}

Corvmon::~Corvmon() {
    if (Running()) {
        if (window_ != nullptr) PostMessageA(window_, WM_COMMAND, IDM_EXIT, 0);
        if (!WaitForExit(std::chrono::seconds(15))) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 10000);
        }
    }
    // A program that ended any other way leaves the driver's service.
    if (--gLive == 0) RemoveService("GenPort");
    for (HHOOK hook : hooks_)
        if (hook != nullptr) UnhookWindowsHookEx(hook);
    if (probe_ != nullptr) FreeLibrary(probe_);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool Corvmon::Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Corvmon::WaitForExit(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
}

HWND Corvmon::WaitForWindow(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end && Running()) {
        if (HWND window = WindowOf(pid(), "Monpanel")) {
            // The window exists once it is built; it is ready for commands
            // once its thread takes messages again.
            DWORD_PTR ignored = 0;
            if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored) != 0) {
                window_ = window;
                return window;
            }
        }
        Sleep(50);
    }
    return nullptr;
}

std::optional<Box> Corvmon::NextBox(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (HWND box = WindowOf(pid(), "#32770")) {
            Box shown;
            char text[4096] = {};
            GetWindowTextA(box, text, sizeof text);
            shown.caption = text;
            text[0] = '\0';
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            shown.text = text;
            // Its OK button; the box is gone before the next one is looked for.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(10);
            return shown;
        }
        if (!Running()) return std::nullopt;
        Sleep(20);
    }
    return std::nullopt;
}

std::string Corvmon::Ask(probe::Command command) {
    const long long sequence = ++sequence_;
    const std::string reply = replies_ / ("reply-" + std::to_string(sequence) + ".txt");
    PostMessageA(window_, probe::CommandMessage(), static_cast<WPARAM>(command), static_cast<LPARAM>(sequence));
    for (int i = 0; i < 1000; ++i) {
        if (GetFileAttributesA(reply.c_str()) != INVALID_FILE_ATTRIBUTES) return ReadWholeFile(reply);
        if (!Running()) break;
        Sleep(10);
    }
    throw std::runtime_error("the probe did not answer");
}

Shown Corvmon::Dump() { return Parse(Ask(probe::Command::Dump)); }

Shown Corvmon::DumpWhen(const std::function<bool(const Shown &)> &ready, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    Shown shown = Dump();
    while (!ready(shown) && Clock::now() < end) {
        Sleep(100);
        shown = Dump();
    }
    return shown;
}

void Corvmon::Command(int id) const { PostMessageA(window_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void Corvmon::IconMessage(UINT mouseMessage) const {
    PostMessageA(window_, WM_MOUSEMOVE, 1, static_cast<LPARAM>(mouseMessage));
}

void Corvmon::Activate() const {
    SetForegroundWindow(window_);
    for (int i = 0; i < 100 && GetForegroundWindow() != window_; ++i) Sleep(10);
}

void PressKey(WORD key, bool control, bool alt, bool shift) {
    std::vector<INPUT> inputs;
    const auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (control) add(VK_CONTROL, false);
    if (alt) add(VK_MENU, false);
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    if (alt) add(VK_MENU, true);
    if (control) add(VK_CONTROL, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(60);
}

bool HaveDisplay() { return !EnvironmentValue("DISPLAY").empty(); }

std::string UnixPath(const std::string &path) {
    using ToUnix = char *(CDECL *)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return {};
    const std::wstring wide(path.begin(), path.end());
    char *converted = toUnix(wide.c_str());
    if (converted == nullptr) return {};
    std::string unix(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return unix;
}

bool StartUnix(const std::string &script) {
    // Wine starts a Unix program as it starts its own; it does not wait
    // for one to end, so callers look for what it leaves.
    std::string command = "/bin/sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

RECT ShownArea(const Shown &shown, bool tray) {
    RECT area{};
    for (const ShownWindow &w : shown.windows)
        if (w.visible) UnionRect(&area, &area, &w.screen);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (tray) {
        const RECT corner{width - 420, height - 200, width, height};
        UnionRect(&area, &area, &corner);
    }
    InflateRect(&area, 12, 12);
    const RECT screen{0, 0, width, height};
    IntersectRect(&area, &area, &screen);
    return area;
}

bool Screenshot(const std::string &path, RECT area) {
    const std::string unix = UnixPath(path);
    if (unix.empty()) return false;
    DeleteFileA(path.c_str());
    std::string crop;
    if (!IsRectEmpty(&area))
        crop = " -crop " + std::to_string(area.right - area.left) + "x" + std::to_string(area.bottom - area.top) + "+" +
               std::to_string(area.left) + "+" + std::to_string(area.top) + " +repage";
    if (!StartUnix("import -window root" + crop + " '" + unix + ".part.png' && mv '" + unix + ".part.png' '" + unix +
                   "'"))
        return false;
    for (int i = 0; i < 300; ++i) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
}

// ---------------------------------------------------------------------------

namespace {
constexpr const char *kDesktopKey = "Control Panel\\Desktop";
}

ScopedDpi::ScopedDpi(DWORD dpi) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
        previous_ = value;
    RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", REG_DWORD, &dpi, sizeof dpi);
}

ScopedDpi::~ScopedDpi() {
    if (previous_) {
        const DWORD value = *previous_;
        RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", REG_DWORD, &value, sizeof value);
    } else {
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels");
    }
}

ScopedUserSettings::ScopedUserSettings() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    directory_ = std::string(folder) + "\\Corvane";
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

ScopedUserSettings::~ScopedUserSettings() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace wintest
