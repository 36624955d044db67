// A named per-user lock that only one running process can hold. The system
// releases it when the holder ends in any way, so a crashed run never
// leaves it stuck, and programs the holder starts do not inherit it.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
public:
    // `name` names the lock ("corvmon"). `directory` is where the lock file
    // lives on systems that lock a file; empty: the user's runtime
    // directory ($XDG_RUNTIME_DIR) when it is a private directory of the
    // user's own, else the directory /tmp/<name>-<uid>, made with mode 0700
    // when missing. Where the lock is a named system object, a non-empty
    // `directory` only makes the name distinct.
    explicit InstanceLock(const std::string &name, std::string directory = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    enum class Result {
        Acquired,       // this process holds the lock (also on a repeated call)
        HeldElsewhere,  // another process of this user holds it
        Refused,        // the lock is not this user's to take: reason() says why
        Unavailable,    // the lock could not be made; nothing is known
    };
    // On posix the lock directory must be a directory of the user's own
    // that no one else may enter (mode 0700 or stricter), and the lock file
    // a regular file of the user's own; neither is reached through a
    // symbolic link. Anything else is Refused rather than trusted.
    Result Acquire();

    // The lock file's path, or the system object's name.
    const std::string &where() const { return where_; }
    // Why the last Acquire() was Refused, completing a sentence: "the lock
    // file /tmp/corvmon-1000/corvmon.lock belongs to another user (uid 1001)".
    const std::string &reason() const { return reason_; }

private:
    std::string where_;
    std::string directory_;       // posix: the lock file's directory
    std::string fileName_;        // posix: the lock file's name in it
    bool makeDirectory_ = false;  // posix: the /tmp fallback, made when missing
    std::string reason_;
    void *held_ = nullptr;  // posix: the descriptor + 1; win32: the mutex handle
};

}  // namespace platform
