// The chip module's two locks.
//
// Inside the process, one recursive lock: every entry point holds it for
// its whole call (EntryGuard), so callers on several threads take turns and
// each gets what a single caller gets. Across processes, the machine-wide
// lock "corvane-chip": every chip sequence (ChipSequence) holds it from its
// first port access to its last, so another program reaching the same chip
// can never put its own index, bank selection or processor switch in
// between. Sequences nest; only the outermost one takes the machine-wide
// lock. Every port access is itself a sequence, so none ever runs outside
// the machine-wide lock.
//
// The wait for the machine-wide lock is bounded (platform::kChipLockWaitMs).
// A sequence whose wait runs out reaches no port at all: the chip is
// unreachable for it, as a chip that does not answer (reads give all ones,
// writes are dropped, its waits are skipped). Another program's half-done
// sequence is never disturbed. The rest of that entry call does not wait
// again, so every call ends within one wait. Where no lock can be made at
// all, sequences go on without it, as before.
#pragma once

namespace chipmod {

class EntryGuard {
public:
    EntryGuard() noexcept;
    ~EntryGuard();
    EntryGuard(const EntryGuard &) = delete;
    EntryGuard &operator=(const EntryGuard &) = delete;
};

class ChipSequence {
public:
    ChipSequence() noexcept;
    ~ChipSequence();
    ChipSequence(const ChipSequence &) = delete;
    ChipSequence &operator=(const ChipSequence &) = delete;

private:
    EntryGuard inProcess_;
};

// Inside a sequence: true when its outermost sequence gave up waiting for
// the machine-wide lock, so no port may be touched.
bool ChipUnreachable() noexcept;

}  // namespace chipmod
