#include "chip_lock.h"

#include <mutex>

#include "platform/machine_lock.h"

namespace chipmod {

namespace {

std::recursive_mutex &ModuleMutex() noexcept {
    static std::recursive_mutex mutex;
    return mutex;
}

// Guarded by the module mutex, like everything below.
struct MachineWide {
    platform::MachineLock lock{platform::kChipLockName};
    int depth = 0;             // sequences open on the thread holding the module mutex
    bool held = false;         // the outermost one obtained the machine-wide lock
    bool unreachable = false;  // ... or gave up waiting for it
};

MachineWide &Machine() noexcept {
    static MachineWide machine;
    return machine;
}

}  // namespace

// A recursive mutex never fails to lock for a thread that already holds
// it; the system errors its lock may report are not recoverable here.
EntryGuard::EntryGuard() noexcept { ModuleMutex().lock(); }

EntryGuard::~EntryGuard() { ModuleMutex().unlock(); }

ChipSequence::ChipSequence() noexcept {
    MachineWide &machine = Machine();
    if (machine.depth++ != 0) return;
    const platform::MachineLock::Result result = machine.lock.Lock(platform::kChipLockWaitMs);
    machine.held = result == platform::MachineLock::Result::Taken;
    machine.unreachable = result == platform::MachineLock::Result::Busy;
}

ChipSequence::~ChipSequence() {
    MachineWide &machine = Machine();
    if (--machine.depth != 0) return;
    if (machine.held) machine.lock.Unlock();
    machine.held = false;
    machine.unreachable = false;
}

bool ChipUnreachable() noexcept { return Machine().unreachable; }

}  // namespace chipmod
