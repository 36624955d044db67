#include "platform/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

void *Pack(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd) + 1); }
int Unpack(void *handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1); }

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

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

}  // namespace

MachineLock::MachineLock(std::string name, std::vector<std::string> directories)
    : name_(std::move(name)), directories_(std::move(directories)) {}

MachineLock::~MachineLock() {
    if (handle_ != nullptr) ::close(Unpack(handle_));
}

bool MachineLock::Make() noexcept {
    if (made_) return handle_ != nullptr;
    made_ = true;
    try {
        std::vector<std::string> places = directories_;
        if (places.empty()) {
            places.push_back("/run/lock");
            const char *runtime = std::getenv("XDG_RUNTIME_DIR");
            if (runtime != nullptr && runtime[0] == '/') places.push_back(runtime);
        }
        for (const std::string &directory : places) {
            const std::string path = directory + "/" + name_ + ".lock";
            const int fd = OpenLockFile(path);
            if (fd < 0) continue;
            handle_ = Pack(fd);
            where_ = path;
            return true;
        }
    } catch (...) {
        // Out of memory: no lock.
    }
    return false;
}

// An flock: the kernel drops it with the last descriptor of the open file,
// that is when the process ends, however it ends.
bool MachineLock::Lock() noexcept {
    if (!Make()) return false;
    while (::flock(Unpack(handle_), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void MachineLock::Unlock() noexcept {
    if (handle_ != nullptr) ::flock(Unpack(handle_), LOCK_UN);
}

}  // namespace platform
