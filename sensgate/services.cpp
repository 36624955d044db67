#include "services.h"

#include "platform/version.h"

namespace sensgate {

std::int32_t ViewDocument(const char *file, const char *directory,
                          platform::ProcessLauncher &launcher) noexcept {
    if (file == nullptr || file[0] == '\0') return 1;
    platform::OpenDocument(file, directory != nullptr ? directory : "", launcher);
    return 1;
}

std::int32_t ShutdownSystem(std::uint32_t version, platform::PowerControl &power) noexcept {
    switch (platform::PlatformKindFromVersion(version)) {
    case platform::PlatformKind::Unsupported:
        return 0;
    case platform::PlatformKind::Win95Family:
        return power.RequestPowerOff() ? 1 : 0;
    case platform::PlatformKind::NtFamily:
        if (!power.MayPowerOff()) return 0;
        return power.RequestPowerOff() ? 1 : 0;
    }
    return 0;
}

namespace {
platform::PowerControl *g_powerOverride = nullptr;
}  // namespace

platform::PowerControl &ActivePowerControl() noexcept {
    return g_powerOverride != nullptr ? *g_powerOverride : platform::SystemPowerControl();
}

void SetPowerControlForTesting(platform::PowerControl *control) noexcept {
    g_powerOverride = control;
}

}  // namespace sensgate
