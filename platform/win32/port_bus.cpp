#include "platform/port_bus.h"

#include <atomic>

#include "platform/version.h"

namespace platform {

namespace {

// On the Windows 95 family every program may execute the port instructions;
// on the NT family they fault in a program, and only the port driver may
// touch a port. So the bus executes them only where the system allows it,
// and otherwise answers like an empty bus (all ones) and drops writes.
bool PortsAllowed() noexcept {
    static const bool allowed =
        PlatformKindFromVersion(SystemVersion()) == PlatformKind::Win95Family;
    return allowed;
}

std::uint32_t AllOnes(PortWidth width) noexcept {
    switch (width) {
    case PortWidth::Byte:
        return 0xFFu;
    case PortWidth::Word:
        return 0xFFFFu;
    case PortWidth::Dword:
        return 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}

#if defined(__i386__) || defined(__x86_64__)
std::uint8_t InByte(std::uint16_t port) noexcept {
    std::uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}
std::uint16_t InWord(std::uint16_t port) noexcept {
    std::uint16_t value;
    __asm__ __volatile__("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
}
std::uint32_t InDword(std::uint16_t port) noexcept {
    std::uint32_t value;
    __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
void OutByte(std::uint16_t port, std::uint8_t value) noexcept {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
void OutWord(std::uint16_t port, std::uint16_t value) noexcept {
    __asm__ __volatile__("outw %w0, %w1" : : "a"(value), "Nd"(port));
}
void OutDword(std::uint16_t port, std::uint32_t value) noexcept {
    __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port));
}
#define PLATFORM_HAS_PORT_INSTRUCTIONS 1
#endif

class ProcessorPorts final : public PortBus {
public:
    std::uint32_t In(std::uint16_t port, PortWidth width) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (PortsAllowed()) {
            switch (width) {
            case PortWidth::Byte:
                return InByte(port);
            case PortWidth::Word:
                return InWord(port);
            case PortWidth::Dword:
                return InDword(port);
            }
        }
#endif
        (void)port;
        return AllOnes(width);
    }

    void Out(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (PortsAllowed()) {
            switch (width) {
            case PortWidth::Byte:
                OutByte(port, static_cast<std::uint8_t>(value & 0xFFu));
                break;
            case PortWidth::Word:
                OutWord(port, static_cast<std::uint16_t>(value & 0xFFFFu));
                break;
            case PortWidth::Dword:
                OutDword(port, value);
                break;
            }
            return;
        }
#endif
        (void)port;
        (void)width;
        (void)value;
    }
};

}  // namespace

PortBus &ProcessorPortBus() noexcept {
    static ProcessorPorts ports;
    return ports;
}

// The Windows 95 family grants every program the ports; the NT family
// grants a program none (5: access denied).
std::uint32_t AcquirePortPrivilege() noexcept { return PortsAllowed() ? 0u : 5u; }

}  // namespace platform
