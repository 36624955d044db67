// A named per-user lock that only one running process can hold. The system
// releases it when the holder ends in any way, so a crashed run never
// leaves it stuck, and programs the holder starts do not inherit it.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
public:
    // `name` names the lock ("corvmon"). `directory` is where the lock file
    // lives on systems that lock a file (empty: the user's runtime
    // directory, $XDG_RUNTIME_DIR, or /tmp with the user's id in the file
    // name when that is unset); where the lock is a named system object,
    // a non-empty `directory` only makes the name distinct.
    explicit InstanceLock(const std::string &name, std::string directory = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    enum class Result {
        Acquired,       // this process holds the lock (also on a repeated call)
        HeldElsewhere,  // another process holds it
        Unavailable,    // the lock could not be made; nothing is known
    };
    Result Acquire();

    // The lock file's path, or the system object's name.
    const std::string &where() const { return where_; }

private:
    std::string where_;
    void *held_ = nullptr;  // posix: the descriptor + 1; win32: the mutex handle
};

}  // namespace platform
