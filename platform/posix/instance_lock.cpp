#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The descriptor is kept in the handle slot shifted by one, so that
// descriptor 0 is not taken for "none".
void *Pack(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd) + 1); }
int Unpack(void *held) { return static_cast<int>(reinterpret_cast<std::intptr_t>(held) - 1); }

// A directory of this user's own that no one else may enter or change.
bool IsPrivate(const struct stat &info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

InstanceLock::InstanceLock(const std::string &name, std::string directory)
    : fileName_(name + ".lock") {
    if (directory.empty()) {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat info {};
        if (runtime != nullptr && runtime[0] == '/' && ::lstat(runtime, &info) == 0 && IsPrivate(info)) {
            directory = runtime;
        } else {
            directory = "/tmp/" + name + "-" + std::to_string(::geteuid());
            makeDirectory_ = true;
        }
    }
    directory_ = directory;
    where_ = directory + "/" + fileName_;
}

InstanceLock::~InstanceLock() {
    if (held_ != nullptr) ::close(Unpack(held_));
}

// An flock on the lock file: the kernel drops it with the last descriptor,
// that is when the process ends. The descriptor is closed on exec. Another
// user could otherwise make the file first (in a shared directory such as
// /tmp) and hold it, and this program would take itself for a second copy.
InstanceLock::Result InstanceLock::Acquire() {
    if (held_ != nullptr) return Result::Acquired;
    reason_.clear();
    const auto refuse = [this](const std::string &why) {
        reason_ = why;
        return Result::Refused;
    };

    if (makeDirectory_ && ::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST)
        return Result::Unavailable;
    Descriptor dir(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (dir.get() < 0) {
        if (errno != ELOOP && errno != ENOTDIR) return Result::Unavailable;
        const bool link = ::lstat(directory_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        return refuse("the lock directory " + directory_ + (link ? " is a symbolic link" : " is not a directory"));
    }
    if (::fstat(dir.get(), &info) != 0) return Result::Unavailable;
    if (info.st_uid != ::geteuid())
        return refuse("the lock directory " + directory_ + " belongs to another user (uid " +
                      std::to_string(info.st_uid) + ")");
    if (!IsPrivate(info))
        return refuse("the lock directory " + directory_ + " is open to other users (mode " +
                      Mode(info.st_mode) + "; it must be 0700)");

    Descriptor file(::openat(dir.get(), fileName_.c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (file.get() < 0) {
        const int code = errno;
        if (code == ELOOP) return refuse("the lock file " + where_ + " is a symbolic link");
        if (code != EACCES && code != EPERM) return Result::Unavailable;
        return refuse("the lock file " + where_ + " cannot be opened (" + std::strerror(code) + ")");
    }
    if (::fstat(file.get(), &info) != 0) return Result::Unavailable;
    if (!S_ISREG(info.st_mode)) return refuse("the lock file " + where_ + " is not a regular file");
    if (info.st_uid != ::geteuid())
        return refuse("the lock file " + where_ + " belongs to another user (uid " +
                      std::to_string(info.st_uid) + ")");
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    held_ = Pack(file.release());
    return Result::Acquired;
}

}  // namespace platform
