#include "platform/port_bus.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PLATFORM_HAS_PORT_INSTRUCTIONS 1
#endif

namespace platform {

namespace {

// Set once the system granted the port privilege. Without it the port
// instructions would fault, so the bus then answers like an empty bus
// (all ones) and drops writes.
std::atomic<bool> portsGranted{false};

std::uint32_t AllOnes(PortWidth width) noexcept {
    switch (width) {
        case PortWidth::Byte: return 0xFFu;
        case PortWidth::Word: return 0xFFFFu;
        case PortWidth::Dword: return 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}

class ProcessorPorts final : public PortBus {
public:
    std::uint32_t In(std::uint16_t port, PortWidth width) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (portsGranted.load(std::memory_order_relaxed)) {
            switch (width) {
                case PortWidth::Byte: return inb(port);
                case PortWidth::Word: return inw(port);
                case PortWidth::Dword: return inl(port);
            }
        }
#endif
        (void)port;
        return AllOnes(width);
    }

    void Out(std::uint16_t port, PortWidth width, std::uint32_t value) noexcept override {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
        if (portsGranted.load(std::memory_order_relaxed)) {
            switch (width) {
                case PortWidth::Byte: outb(static_cast<unsigned char>(value & 0xFFu), port); break;
                case PortWidth::Word: outw(static_cast<unsigned short>(value & 0xFFFFu), port); break;
                case PortWidth::Dword: outl(value, port); break;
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

std::uint32_t AcquirePortPrivilege() noexcept {
#ifdef PLATFORM_HAS_PORT_INSTRUCTIONS
    // Level 3 opens every port (ioperm covers only the first 0x400, and the
    // PCI configuration ports lie above that).
    if (iopl(3) == 0) {
        portsGranted.store(true);
        return 0;
    }
#endif
    return 5;  // access denied
}

}  // namespace platform
