// Which ExitWindowsEx request each platform kind makes.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/version.h"

namespace platform::win32 {

// The Windows 95 family asks for a shutdown, the NT family for a shutdown
// with power-off; an unsupported system asks for nothing (0).
constexpr UINT ExitWindowsFlagsFor(PlatformKind kind) noexcept {
    switch (kind) {
    case PlatformKind::Win95Family:
        return EWX_SHUTDOWN;
    case PlatformKind::NtFamily:
        return EWX_POWEROFF;
    case PlatformKind::Unsupported:
        return 0;
    }
    return 0;
}

}  // namespace platform::win32
