// The port privilege on posix: granted by the system (iopl) to a process
// that may have it, and only then does the port bus execute the port
// instructions (common/port_bus.cpp).
#include "platform/port_bus.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define PLATFORM_HAS_IOPL 1
#endif

#include "backend.h"

namespace platform {

namespace {

// Set once the system granted the port privilege.
std::atomic<bool> portsGranted{false};

}  // namespace

namespace backend {

bool PortInstructionsAllowed() noexcept { return portsGranted.load(std::memory_order_relaxed); }

}  // namespace backend

std::uint32_t AcquirePortPrivilege() noexcept {
#ifdef PLATFORM_HAS_IOPL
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
