#include "seams.h"

#include "module_state.h"

namespace chipmod::seams {

void SetSystemVersion(std::uint32_t version) noexcept { State().versionOverride = version; }

void SetPortBus(platform::PortBus *bus) noexcept { State().portBus = bus; }

void SetClock(platform::Clock *clock) noexcept { State().clock = clock; }

void SetMessageSink(platform::MessageSink *sink) noexcept { platform::InstallMessageSink(sink); }

void SetModuleDirectory(const std::string &directory) { State().moduleDirectory = directory; }

void ResetModule() noexcept {
    ModuleState &state = State();
    state.device.Close();
    state = ModuleState{};
    platform::InstallMessageSink(nullptr);
}

std::uint8_t CurrentPlatformKind() noexcept { return static_cast<std::uint8_t>(State().kind); }

}  // namespace chipmod::seams
