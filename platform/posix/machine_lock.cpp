#include "platform/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

void *Pack(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd) + 1); }
int Unpack(void *handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1); }

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// How often a waiter tries again. flock has no bounded wait, so a waiter
// asks without blocking and sleeps in between; a millisecond is small next
// to the chip's 3 ms pacing, so hand-overs cost the chip little.
constexpr std::uint32_t kLockPollMs = 1;
// A flag is waited for by background readers only; they may be slower.
constexpr std::uint32_t kFlagPollMs = 5;

// The lock file at `path`, opened for reading (enough for flock), made when
// it is missing. Only a regular file of this user or of the administrator
// is taken: a link, a FIFO or a file another user planted in a shared
// directory is refused (-1), so nobody else can hold the lock for us.
int OpenLockFile(const std::string &path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), kOpenFlags);
        // Readable by its owner only: other users can neither take nor
        // hold it.
        if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // made by another process just now
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_uid != ::geteuid() && st.st_uid != 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// The first place where `<name><suffix>` opens as a lock file: its
// descriptor and directory, or -1.
int OpenInFirstPlace(const std::vector<std::string> &directories, const std::string &file,
                     std::string *directory) {
    for (const std::string &place : LockPlaces(directories)) {
        const int fd = OpenLockFile(place + "/" + file);
        if (fd < 0) continue;
        *directory = place;
        return fd;
    }
    return -1;
}

// Nanoseconds, so a wait lasts at least what was asked, to the nanosecond.
std::uint64_t NowNs() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t DeadlineAfter(std::uint32_t ms) noexcept {
    return NowNs() + static_cast<std::uint64_t>(ms) * 1000000u;
}

void SleepNs(std::uint64_t ns) noexcept {
    timespec pause{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

enum class Try { Taken, Busy, Failed };

// flock(operation | LOCK_NB), tried every `pollMs` until `deadline` (ns).
Try TakeBefore(int fd, int operation, std::uint64_t deadline, std::uint32_t pollMs) noexcept {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return Try::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR) return Try::Failed;
        const std::uint64_t now = NowNs();
        if (now >= deadline) return Try::Busy;
        SleepNs(std::min<std::uint64_t>(static_cast<std::uint64_t>(pollMs) * 1000000u, deadline - now));
    }
}

// The process with an exclusive flock on the file behind `fd`, from the
// kernel's table of locks (/proc/locks: "1: FLOCK ADVISORY WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"; waiters' lines carry "->" and are left
// out). 0 when there is none.
long FlockOwner(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
        if (!(fields >> advisory >> access >> pid >> device) || access != "WRITE") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino)
            return pid;
    }
    return 0;
}

std::string ProgramOf(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::vector<std::string> LockPlaces(const std::vector<std::string> &directories) {
    if (!directories.empty()) return directories;
    const char *chosen = std::getenv("CORVANE_LOCK_DIR");
    if (chosen != nullptr && chosen[0] == '/') return {chosen};
    std::vector<std::string> places{"/run/lock"};
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') places.push_back(runtime);
    return places;
}

MachineLock::MachineLock(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineLock::~MachineLock() {
    if (handle_ != nullptr) ::close(Unpack(handle_));
    if (queue_ != nullptr) ::close(Unpack(queue_));
}

// The lock file `<name>.lock` and beside it the queue file `<name>.queue`.
bool MachineLock::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        std::string directory;
        const int fd = OpenInFirstPlace(directories_, name_ + ".lock", &directory);
        if (fd < 0) return false;
        handle_ = Pack(fd);
        where_ = directory + "/" + name_ + ".lock";
        // Without a queue file the lock still works, only not in turns.
        const int queue = OpenLockFile(directory + "/" + name_ + ".queue");
        if (queue >= 0) queue_ = Pack(queue);
        return true;
    } catch (...) {
        // Out of memory: no lock.
    }
    return false;
}

// flocks, which the kernel drops with the last descriptor of the open file,
// that is when the process ends, however it ends. The kernel grants a freed
// flock to no one in particular, and a holder that lets go and asks again
// at once usually gets it back before a waiter wakes up. So a waiter first
// takes the queue file and holds it while it waits for the lock: the holder
// asking again must take the queue file first, and so waits until the
// waiter has the lock and lets the queue go. Two readers take turns
// sequence by sequence.
MachineLock::Result MachineLock::Lock(std::uint32_t waitMs) noexcept {
    if (!Make()) return Result::Unavailable;
    const std::uint64_t deadline = DeadlineAfter(waitMs);
    const int queue = queue_ != nullptr ? Unpack(queue_) : -1;
    if (queue >= 0) {
        const Try inLine = TakeBefore(queue, LOCK_EX, deadline, kLockPollMs);
        if (inLine == Try::Busy) return Result::Busy;
        if (inLine == Try::Failed) return Result::Unavailable;
    }
    const Try got = TakeBefore(Unpack(handle_), LOCK_EX, deadline, kLockPollMs);
    if (queue >= 0) ::flock(queue, LOCK_UN);
    if (got == Try::Taken) return Result::Taken;
    return got == Try::Busy ? Result::Busy : Result::Unavailable;
}

void MachineLock::Unlock() noexcept {
    if (handle_ != nullptr) ::flock(Unpack(handle_), LOCK_UN);
}

std::optional<LockHolder> MachineLock::Holder() noexcept {
    try {
        if (!Make()) return std::nullopt;
        long pid = FlockOwner(Unpack(handle_));
        if (pid == 0 && queue_ != nullptr) pid = FlockOwner(Unpack(queue_));
        if (pid <= 0) return std::nullopt;
        return LockHolder{pid, ProgramOf(pid)};
    } catch (...) {
        return std::nullopt;
    }
}

MachineFlag::MachineFlag(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineFlag::~MachineFlag() {
    if (handle_ != nullptr) ::close(Unpack(handle_));
}

bool MachineFlag::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        std::string directory;
        const int fd = OpenInFirstPlace(directories_, name_ + ".flag", &directory);
        if (fd >= 0) handle_ = Pack(fd);
    } catch (...) {
        // Out of memory: no flag.
    }
    return handle_ != nullptr;
}

// Raised flags are shared flocks on `<name>.flag`; a process looks with an
// exclusive one, which it gets only while no flag is raised and lets go at
// once. A raiser that meets such a look tries again briefly.
bool MachineFlag::Raise() noexcept {
    if (raised_) return true;
    if (!Make()) return false;
    raised_ = TakeBefore(Unpack(handle_), LOCK_SH, DeadlineAfter(20), kLockPollMs) == Try::Taken;
    return raised_;
}

void MachineFlag::Lower() noexcept {
    if (!raised_) return;
    ::flock(Unpack(handle_), LOCK_UN);
    raised_ = false;
}

bool MachineFlag::WaitUntilLowered(std::uint32_t waitMs) noexcept {
    if (!Make()) return true;
    const int fd = Unpack(handle_);
    const Try look = TakeBefore(fd, LOCK_EX, DeadlineAfter(waitMs), kFlagPollMs);
    if (look == Try::Busy) return false;
    if (look == Try::Taken) ::flock(fd, raised_ ? LOCK_SH : LOCK_UN);
    return true;
}

}  // namespace platform
