// The system version value and the platform kind derived from it.
#pragma once

#include <cstdint>

namespace platform {

// Which route to the hardware and which shutdown path a system takes.
enum class PlatformKind : std::uint8_t {
    Win95Family = 0,   // direct port instructions, no privilege step
    NtFamily = 1,      // the port driver, the shutdown privilege
    Unsupported = 255, // also the value before it is first determined
};

// The 32-bit system version value: low byte the major version, bit 31 set
// for the old consumer family. The posix backend answers an NT-like value
// (bit 31 clear): Linux is a protected system, so the driver route is taken.
std::uint32_t SystemVersion() noexcept;

// The one rule for the platform kind: a major version of 4 or more is the
// Windows 95 family; bit 31 clear is the NT family, and that test wins.
constexpr PlatformKind PlatformKindFromVersion(std::uint32_t version) noexcept {
    PlatformKind kind = PlatformKind::Unsupported;
    if ((version & 0xFFu) >= 4u) kind = PlatformKind::Win95Family;
    if ((version & 0x80000000u) == 0u) kind = PlatformKind::NtFamily;
    return kind;
}

}  // namespace platform
