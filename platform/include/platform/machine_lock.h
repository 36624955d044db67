// A lock shared by every process of the machine, known by name. While one
// process holds it, every other process's Lock waits; the system releases
// it when the holder ends in any way, so a process that dies never leaves
// it stuck. Programs the holder starts do not inherit it.
#pragma once

#include <string>
#include <vector>

namespace platform {

class MachineLock {
public:
    // `name` names the lock ("corvane-chip"). `directories` are the places a
    // lock file may live on systems that lock a file, tried in order; empty
    // means /run/lock, then $XDG_RUNTIME_DIR. Where the lock is a named
    // system object, a non-empty list only makes the name distinct.
    explicit MachineLock(std::string name, std::vector<std::string> directories = {});
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    // Waits until this process holds the lock and answers true. The lock is
    // made at the first call; when it cannot be made anywhere, every call
    // answers false at once and the caller goes on without it. Not
    // recursive: callers nest their own uses and lock once.
    bool Lock() noexcept;
    // Releases a lock that Lock answered true for.
    void Unlock() noexcept;

    // The lock file's path or the system object's name once made; empty
    // before the first Lock and when no lock could be made.
    const std::string &where() const { return where_; }

private:
    bool Make() noexcept;

    std::string name_;
    std::vector<std::string> directories_;
    std::string where_;
    bool made_ = false;
    void *handle_ = nullptr;  // posix: the descriptor + 1; win32: the mutex handle
};

}  // namespace platform
