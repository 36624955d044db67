#include "platform/instance_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

// A named mutex in the session's own namespace ("Local\"), so each user's
// session has its own. The system closes the handle, and with the last
// handle removes the mutex, when the process ends; the handle is not
// inheritable.
InstanceLock::InstanceLock(const std::string &name, std::string directory) {
    where_ = "Local\\" + name;
    if (!directory.empty()) {
        // A backslash is the namespace separator and may not appear after it.
        for (char &c : directory)
            if (c == '\\' || c == ':') c = '_';
        where_ += "-" + directory;
    }
}

InstanceLock::~InstanceLock() {
    if (held_ != nullptr) CloseHandle(static_cast<HANDLE>(held_));
}

InstanceLock::Result InstanceLock::Acquire() {
    if (held_ != nullptr) return Result::Acquired;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, where_.c_str());
    if (mutex == nullptr) return Result::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::HeldElsewhere;
    }
    held_ = mutex;
    return Result::Acquired;
}

}  // namespace platform
