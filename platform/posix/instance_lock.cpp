#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// The descriptor is kept in the handle slot shifted by one, so that
// descriptor 0 is not taken for "none".
void *Pack(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd) + 1); }
int Unpack(void *held) { return static_cast<int>(reinterpret_cast<std::intptr_t>(held) - 1); }

}  // namespace

InstanceLock::InstanceLock(const std::string &name, std::string directory) {
    if (directory.empty()) {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && runtime[0] != '\0') {
            directory = runtime;
        } else {
            where_ = "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
            return;
        }
    }
    where_ = directory + "/" + name + ".lock";
}

InstanceLock::~InstanceLock() {
    if (held_ != nullptr) ::close(Unpack(held_));
}

// An flock on the lock file: the kernel drops it with the last descriptor,
// that is when the process ends. The descriptor is closed on exec, and a
// symbolic link planted in the lock file's place is refused.
InstanceLock::Result InstanceLock::Acquire() {
    if (held_ != nullptr) return Result::Acquired;
    const int fd = ::open(where_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Unavailable;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Unavailable;
    }
    held_ = Pack(fd);
    return Result::Acquired;
}

}  // namespace platform
