// Sized access to processor I/O ports: the seam between the chip module's
// direct route and whatever answers the ports (the processor's in/out
// instructions in production, the simulated board in tests).
#pragma once

#include <cstdint>

namespace platform {

enum class PortWidth : std::uint8_t { Byte = 1, Word = 2, Dword = 4 };

class PortBus {
public:
    virtual ~PortBus() = default;
    // The value read, zero-extended from the width.
    virtual std::uint32_t In(std::uint16_t port, PortWidth width) noexcept = 0;
    // Writes the low `width` bytes of value.
    virtual void Out(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept = 0;
};

// The processor's own in/out instructions (x86), once AcquirePortPrivilege
// succeeded. Before that, and on other processors, reads give all ones and
// writes go nowhere.
PortBus &ProcessorPortBus() noexcept;

// Asks the system for access to every I/O port. 0 when granted, otherwise a
// system error number (5: access denied, also where the system offers no
// such privilege at all).
std::uint32_t AcquirePortPrivilege() noexcept;

}  // namespace platform
