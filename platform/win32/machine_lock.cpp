#include "platform/machine_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

// A named mutex in the machine-wide namespace ("Global\", shared by every
// session), or by its bare name where that namespace does not exist (the
// Windows 95 family). `directories` only make the name distinct.
HANDLE MakeMutex(const std::string &base, const std::vector<std::string> &directories,
                 std::string *where) {
    std::string name = base;
    if (!directories.empty()) {
        std::string suffix = directories.front();
        // A backslash is the namespace separator and may not appear after it.
        for (char &c : suffix)
            if (c == '\\' || c == ':') c = '_';
        name += "-" + suffix;
    }
    for (const std::string &candidate : {"Global\\" + name, name}) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, candidate.c_str());
        if (mutex == nullptr) continue;
        if (where != nullptr) *where = candidate;
        return mutex;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> LockPlaces(const std::vector<std::string> &directories) {
    return directories;
}

MachineLock::MachineLock(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineLock::~MachineLock() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

// The handle is not inheritable; a holder that ends leaves the mutex
// abandoned, which the next waiter receives as its own.
bool MachineLock::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        handle_ = MakeMutex(name_, directories_, &where_);
    } catch (...) {
        // Out of memory: no lock.
    }
    return handle_ != nullptr;
}

// The system hands a released mutex to its waiters in about the order they
// came, so a holder asking again at once waits behind them.
MachineLock::Result MachineLock::Lock(std::uint32_t waitMs) noexcept {
    if (!Make()) return Result::Unavailable;
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(handle_), waitMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return Result::Taken;
    return result == WAIT_TIMEOUT ? Result::Busy : Result::Unavailable;
}

void MachineLock::Unlock() noexcept {
    if (handle_ != nullptr) ReleaseMutex(static_cast<HANDLE>(handle_));
}

// A mutex does not tell its owner.
std::optional<LockHolder> MachineLock::Holder() noexcept { return std::nullopt; }

MachineFlag::MachineFlag(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineFlag::~MachineFlag() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool MachineFlag::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        handle_ = MakeMutex(name_ + "-flag", directories_, nullptr);
    } catch (...) {
        // Out of memory: no flag.
    }
    return handle_ != nullptr;
}

// A named mutex: one process raises the flag at a time (a second raiser is
// refused and goes on without it); a looker waits for it and lets it go.
bool MachineFlag::Raise() noexcept {
    if (raised_) return true;
    if (!Make()) return false;
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(handle_), 0);
    raised_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return raised_;
}

void MachineFlag::Lower() noexcept {
    if (!raised_) return;
    ReleaseMutex(static_cast<HANDLE>(handle_));
    raised_ = false;
}

bool MachineFlag::WaitUntilLowered(std::uint32_t waitMs) noexcept {
    if (!Make() || raised_) return true;
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(handle_), waitMs);
    if (result == WAIT_TIMEOUT) return false;
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(static_cast<HANDLE>(handle_));
    return true;
}

}  // namespace platform
