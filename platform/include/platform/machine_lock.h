// Locks shared by every process of the machine, known by name.
//
// MachineLock: while one process holds it, every other process's Lock
// waits, for a bounded time; waiting processes get it in turn. The system
// releases it when the holder ends in any way, so a process that dies
// never leaves it stuck; one that is stopped (Ctrl+Z) or hangs holding it
// makes the others' waits run out, and they can ask who holds it.
//
// MachineFlag: any number of processes may raise it at once; any other
// process can see whether one has it raised and wait, for a bounded time,
// until none has. The system lowers a process's flag when it ends.
//
// Programs a holder starts inherit neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The lock every chip sequence holds, and how long a sequence waits for it.
// The longest sequence (the processor switch with its 300 ms settling wait)
// holds the chip about 310 ms, and waiting readers take turns sequence by
// sequence, so a wait beyond two seconds means a holder that does not let
// go; the wait stays well below a monitoring system's time-outs (10 s).
inline constexpr const char *kChipLockName = "corvane-chip";
inline constexpr std::uint32_t kChipLockWaitMs = 2000;

// Where lock files live on systems that lock a file: `directories` when
// given; else the directory in CORVANE_LOCK_DIR when that is an absolute
// path (for tests and measurements that must keep their locks to
// themselves); else /run/lock, then $XDG_RUNTIME_DIR. The first place where
// the lock file is this user's own regular file (or can be made so) is
// taken.
std::vector<std::string> LockPlaces(const std::vector<std::string> &directories);

// The process holding a lock, as the system names it.
struct LockHolder {
    long pid = 0;
    std::string program;  // its short name ("corvsense"), empty when unknown
};

// "process 1234 (corvsense)", or "process 1234" when the name is unknown.
std::string Describe(const LockHolder &holder);

class MachineLock {
public:
    enum class Result {
        Taken,       // this process holds the lock now
        Busy,        // others held it (or stood before this process) the whole time
        Unavailable  // no lock can be made (no usable place): go on without it
    };

    // `name` names the lock ("corvane-chip"). `directories`: see LockPlaces.
    // Where the lock is a named system object, a non-empty list only makes
    // the name distinct.
    explicit MachineLock(std::string name, std::vector<std::string> directories = {});
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    // Waits at most `waitMs` milliseconds for the lock. Fair: a process that
    // lets the lock go and asks for it again at once comes after one that
    // was waiting already. The lock is made at the first call. Not
    // recursive: callers nest their own uses and lock once.
    Result Lock(std::uint32_t waitMs) noexcept;
    // Releases a lock that Lock answered Taken for.
    void Unlock() noexcept;

    // The process that holds the lock or, while it is free, the one next in
    // line for it; nullopt when there is none or the system does not tell.
    std::optional<LockHolder> Holder() noexcept;

    // The lock file's path or the system object's name once made; empty
    // before the first Lock and when no lock could be made.
    const std::string &where() const { return where_; }

private:
    bool Make() noexcept;

    std::string name_;
    std::vector<std::string> directories_;
    std::string where_;
    bool made_ = false;
    void *handle_ = nullptr;  // posix: the lock file's descriptor + 1; win32: the mutex handle
    void *queue_ = nullptr;   // posix: the queue file's descriptor + 1
};

class MachineFlag {
public:
    // `name` names the flag; `directories`: see LockPlaces.
    explicit MachineFlag(std::string name, std::vector<std::string> directories = {});
    ~MachineFlag();
    MachineFlag(const MachineFlag &) = delete;
    MachineFlag &operator=(const MachineFlag &) = delete;

    // Raises this process's flag; false when it could not be (no usable
    // place, or another process looking at it kept it too long).
    bool Raise() noexcept;
    void Lower() noexcept;
    bool raised() const { return raised_; }

    // Waits at most `waitMs` milliseconds until no other process has the
    // flag raised; true when none has (or no flag can be made), false when
    // one still had it raised at the end.
    bool WaitUntilLowered(std::uint32_t waitMs) noexcept;

private:
    bool Make() noexcept;

    std::string name_;
    std::vector<std::string> directories_;
    bool made_ = false;
    bool raised_ = false;
    void *handle_ = nullptr;
};

}  // namespace platform
