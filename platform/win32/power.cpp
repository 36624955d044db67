#include "platform/power.h"

#include <cstring>

#include "exit_windows.h"
#include "platform/version.h"

namespace platform {

namespace {

// Test runs set this variable as a last line of defence: even a test that
// reached the real control by mistake must never end the session.
bool PowerOffForbidden() noexcept {
    char value[16] = {};
    const DWORD length = GetEnvironmentVariableA("CORVANE_FORBID_POWEROFF", value, sizeof value);
    if (length == 0) return false;
    if (length >= sizeof value) return true;  // longer than any "0": set
    return std::strcmp(value, "0") != 0;
}

class Win32PowerControl final : public PowerControl {
public:
    // Enables the shutdown privilege in this process's token. The result of
    // the adjustment itself says nothing: it also succeeds when the account
    // does not hold the privilege, and only the last-error value right after
    // it tells (ERROR_NOT_ALL_ASSIGNED). The privilege stays enabled.
    bool MayPowerOff() noexcept override {
        if (PowerOffForbidden()) return false;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return false;
        TOKEN_PRIVILEGES privileges{};
        if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
            CloseHandle(token);
            return false;
        }
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(token);
        return error == ERROR_SUCCESS;
    }

    // The Windows 95 family asks for a shutdown, the NT family for a
    // power-off; the kind comes from the same version value and rule the
    // caller applied.
    bool RequestPowerOff() noexcept override {
        if (PowerOffForbidden()) return false;
        const UINT flags = win32::ExitWindowsFlagsFor(PlatformKindFromVersion(SystemVersion()));
        if (flags == 0) return false;
        return ExitWindowsEx(flags, 0) != 0;
    }
};

}  // namespace

PowerControl &SystemPowerControl() noexcept {
    static Win32PowerControl control;
    return control;
}

}  // namespace platform
