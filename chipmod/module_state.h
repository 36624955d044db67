// Everything the chip module keeps between calls, in one place. Guarded by
// the module's lock, which every entry point holds (chip_lock.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/port_bus.h"
#include "platform/version.h"

namespace chipmod {

struct ModuleState {
    // Which route the port operations take; Unsupported until HW_OpenDevFile
    // first determines it (and that kind takes the driver route).
    platform::PlatformKind kind = platform::PlatformKind::Unsupported;
    // The port driver's device while the driver route is open.
    platform::Device device;
    // The module's own directory (with a trailing separator), recorded when
    // the module is loaded; the driver image lies there.
    std::string moduleDirectory;
    // The pending error code, read and cleared by HW_GetErrorCode.
    std::int32_t errorCode = 0;

    // The request blocks shared by every driver request. A failed read
    // answers what the output block still holds.
    std::array<std::uint8_t, 8> writeInput{};
    std::array<std::uint8_t, 4> readInput{};
    std::array<std::uint8_t, 4> output{};
    std::uint32_t returned = 0;

    // The south bridge's general-purpose output register.
    std::uint16_t generalPurposeOutputPort = 0x434;

    // What the module runs on; replaced only by tests (see seams.h).
    std::optional<std::uint32_t> versionOverride;
    platform::PortBus *portBus = nullptr;  // nullptr: the processor's ports
    platform::Clock *clock = nullptr;      // nullptr: the system clock

    std::uint32_t SystemVersion() const noexcept {
        return versionOverride.has_value() ? *versionOverride : platform::SystemVersion();
    }
    platform::PortBus &Bus() const noexcept {
        return portBus != nullptr ? *portBus : platform::ProcessorPortBus();
    }
    platform::Clock &Clock() const noexcept {
        return clock != nullptr ? *clock : platform::SystemClock();
    }
};

// The module's one state.
ModuleState &State() noexcept;

// Sets the pending error code (overwriting one still pending).
inline void SetErrorCode(std::int32_t code) noexcept { State().errorCode = code; }

// Returns the pending error code and clears it.
std::int32_t TakeErrorCode() noexcept;

}  // namespace chipmod
