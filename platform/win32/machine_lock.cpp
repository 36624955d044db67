#include "platform/machine_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

MachineLock::MachineLock(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineLock::~MachineLock() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

// A named mutex in the machine-wide namespace ("Global\", shared by every
// session), or by its bare name where that namespace does not exist (the
// Windows 95 family). The handle is not inheritable; a holder that ends
// leaves the mutex abandoned, which the next waiter receives as its own.
bool MachineLock::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        std::string name = name_;
        if (!directories_.empty()) {
            std::string suffix = directories_.front();
            // A backslash is the namespace separator and may not appear after it.
            for (char &c : suffix)
                if (c == '\\' || c == ':') c = '_';
            name += "-" + suffix;
        }
        for (const std::string &candidate : {"Global\\" + name, name}) {
            HANDLE mutex = CreateMutexA(nullptr, FALSE, candidate.c_str());
            if (mutex == nullptr) continue;
            handle_ = mutex;
            where_ = candidate;
            return true;
        }
    } catch (...) {
        // Out of memory: no lock.
    }
    return false;
}

bool MachineLock::Lock() noexcept {
    if (!Make()) return false;
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void MachineLock::Unlock() noexcept {
    if (handle_ != nullptr) ReleaseMutex(static_cast<HANDLE>(handle_));
}

}  // namespace platform
