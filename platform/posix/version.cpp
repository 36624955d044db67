#include "platform/version.h"

namespace platform {

// Linux is a protected, NT-like system: bit 31 clear, major version 6.
std::uint32_t SystemVersion() noexcept { return 0x00000006u; }

}  // namespace platform
