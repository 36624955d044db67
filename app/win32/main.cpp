// corvmon.exe: the Win32 host around the start-up core. It supplies the
// message box (caption "zenthor", one OK button) and the window step, then
// runs the message loop in which the program lives hidden behind its icon
// in the notification area.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>

#include <iostream>
#include <memory>

#include "common/install_layout.h"
#include "core/settings_location.h"
#include "core/startup.h"
#include "core/user_config.h"
#include "monpanel.h"
#include "platform/module.h"

namespace {

using namespace corvmon;

class Win32StartupHost final : public StartupHost {
public:
    Win32StartupHost(HINSTANCE instance, DynamicSensorLibrary &library) : instance_(instance), library_(library) {}

    void ShowMessage(const std::string &text) override {
        MessageBoxA(nullptr, text.c_str(), kMessageCaption, MB_OK);
    }

    void LoadMainWindow(ProgramContext &program) override {
        // From here on a library function that cannot be bound (on any
        // thread) is reported like a start-up failure and ends the program
        // with status 1.
        library_.SetFailureHandler(&win32::ReportUnboundFunction);
        // Monpanel: Load (panel set-up, timer started, caption), then shown,
        // the icon added and the window hidden.
        window_ = std::make_unique<win32::Monpanel>(instance_, program);
        window_->Load();
        window_->ShowAndHide();
    }

    win32::Monpanel *window() const { return window_.get(); }

private:
    HINSTANCE instance_;
    DynamicSensorLibrary &library_;
    std::unique_ptr<win32::Monpanel> window_;
};

// Libraries come only from absolute paths (the program's own directory):
// the current directory leaves the system's search where the system allows
// it (Windows XP SP1 and later), and a damaged library is reported by the
// program instead of the system's own error box.
void HardenLibraryLoading() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    using SetDllDirectoryFn = BOOL(WINAPI *)(LPCSTR);
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
        if (const auto setDllDirectory =
                reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void *>(GetProcAddress(kernel, "SetDllDirectoryA"))))
            setDllDirectory("");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HardenLibraryLoading();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                       ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // The program's directory as the system's 8-bit text, and the interface
    // library by its absolute path beside the program, never through the
    // search path.
    const std::string programDir = platform::ProgramDirectory();
    DynamicSensorLibrary library(SensorLibraryPath(programDir));
    const InstallLayout layout = LayoutAround(programDir);
    const std::string configHome = UserConfigHome();
    ProgramContext program(library, programDir, LocateSettings(layout, configHome));
    program.configHome = configHome;
    SingleInstanceLock lock;
    Win32StartupHost host(instance, library);

    StartupOptions options;
    options.errorStream = &std::cerr;
    const StartupOutcome outcome = RunStartup(program, host, lock, options);
    if (outcome.kind != StartupOutcome::Run) return outcome.status;

    win32::Monpanel *window = host.window();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (window != nullptr && window->TranslateKeys(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
