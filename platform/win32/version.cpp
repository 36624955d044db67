#include "platform/version.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

// The system's own version value: low byte the major version, bit 31 set on
// the Windows 95 family.
std::uint32_t SystemVersion() noexcept { return static_cast<std::uint32_t>(GetVersion()); }

}  // namespace platform
