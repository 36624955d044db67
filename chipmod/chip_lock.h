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

}  // namespace chipmod
