// The processor's port bus: the x86 port instructions where the backend
// says this process may execute them, otherwise an empty bus.
#include "platform/port_bus.h"

#include "backend.h"

namespace platform {

namespace {

std::uint32_t AllOnes(PortWidth width) noexcept {
    switch (width) {
        case PortWidth::Byte: return 0xFFu;
        case PortWidth::Word: return 0xFFFFu;
        case PortWidth::Dword: return 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}

#if defined(__i386__) || defined(__x86_64__)
#define PLATFORM_HAS_PORT_INSTRUCTIONS 1

// A width outside the three reads all ones and writes nothing.
std::uint32_t InPort(std::uint16_t port, PortWidth width) noexcept {
    switch (width) {
        case PortWidth::Byte: {
            std::uint8_t value;
            __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
            return value;
        }
        case PortWidth::Word: {
            std::uint16_t value;
            __asm__ __volatile__("inw %w1, %w0" : "=a"(value) : "Nd"(port));
            return value;
        }
        case PortWidth::Dword: {
            std::uint32_t value;
            __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
            return value;
        }
    }
    return AllOnes(width);
}

void OutPort(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept {
    switch (width) {
        case PortWidth::Byte: {
            const auto byte = static_cast<std::uint8_t>(value & 0xFFu);
            __asm__ __volatile__("outb %b0, %w1" : : "a"(byte), "Nd"(port));
            break;
        }
        case PortWidth::Word: {
            const auto word = static_cast<std::uint16_t>(value & 0xFFFFu);
            __asm__ __volatile__("outw %w0, %w1" : : "a"(word), "Nd"(port));
            break;
        }
        case PortWidth::Dword:
            __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port));
            break;
    }
}
#endif

// Without the backend's permission the port instructions would fault, so
// the bus then answers like an empty bus (all ones) and drops writes.
class ProcessorPorts final : public PortBus {
public:
    std::uint32_t In(std::uint16_t port, PortWidth width) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (backend::PortInstructionsAllowed()) return InPort(port, width);
#endif
        (void)port;
        return AllOnes(width);
    }

    void Out(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (backend::PortInstructionsAllowed()) {
            OutPort(port, width, value);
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

}  // namespace platform
