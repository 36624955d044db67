// The port privilege on Windows, which the port bus asks before it executes
// a port instruction (common/port_bus.cpp).
#include "platform/port_bus.h"

#include "backend.h"
#include "platform/version.h"

namespace platform {

namespace backend {

// On the Windows 95 family every program may execute the port instructions;
// on the NT family they fault in a program, and only the port driver may
// touch a port.
bool PortInstructionsAllowed() noexcept {
    static const bool allowed =
        PlatformKindFromVersion(SystemVersion()) == PlatformKind::Win95Family;
    return allowed;
}

}  // namespace backend

// The Windows 95 family grants every program the ports; the NT family
// grants a program none (5: access denied).
std::uint32_t AcquirePortPrivilege() noexcept {
    return backend::PortInstructionsAllowed() ? 0u : 5u;
}

}  // namespace platform
