#include "platform/barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

long Membarrier(int command) noexcept { return ::syscall(SYS_membarrier, command, 0u, 0); }

}  // namespace

// membarrier: the expedited form interrupts the process's running threads
// at once (the process registers for it first, once); the global form waits
// until every processor has passed a scheduling point, slower but needing
// no registration.
bool ProcessWideBarrier() noexcept {
    static const bool expedited = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    if (expedited && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
    return Membarrier(MEMBARRIER_CMD_GLOBAL) == 0;
}

}  // namespace platform
