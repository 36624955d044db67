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
    int entries = 0;           // entry guards open on the thread holding the module mutex
    int depth = 0;             // sequences open on that thread
    bool held = false;         // the outermost one obtained the machine-wide lock
    bool unreachable = false;  // ... or gave up waiting for it
    bool gaveUp = false;       // a sequence of the running entry call gave up
};

MachineWide &Machine() noexcept {
    static MachineWide machine;
    return machine;
}

}  // namespace

// A recursive mutex never fails to lock for a thread that already holds
// it; the system errors its lock may report are not recoverable here.
EntryGuard::EntryGuard() noexcept {
    ModuleMutex().lock();
    ++Machine().entries;
}

EntryGuard::~EntryGuard() {
    MachineWide &machine = Machine();
    if (--machine.entries == 0) machine.gaveUp = false;
    ModuleMutex().unlock();
}

// Once one sequence of an entry call has given up, the chip is not waited
// for again in that call: a call of many sequences (the chip's
// identification scans the bus) stays within one wait.
ChipSequence::ChipSequence() noexcept {
    MachineWide &machine = Machine();
    if (machine.depth++ != 0) return;
    if (machine.gaveUp) {
        machine.unreachable = true;
        return;
    }
    const platform::MachineLock::Result result = machine.lock.Lock(platform::kChipLockWaitMs);
    machine.held = result == platform::MachineLock::Result::Taken;
    machine.unreachable = result == platform::MachineLock::Result::Busy;
    machine.gaveUp = machine.unreachable;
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
