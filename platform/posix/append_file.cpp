#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend.h"
#include "regular_file.h"

namespace platform {

namespace {

std::string SystemText(const char *what, int code) {
    return backend::WithReason(what, std::strerror(code));
}

}  // namespace

bool AppendFile::Open(const std::string &path, std::string *error) {
    Close();
    auto failed = [error](std::string what) { return backend::Fail(error, std::move(what)); };
    // Look first: opening a named pipe or a device may wait or do something.
    struct stat before {};
    if (::lstat(path.c_str(), &before) == 0) {
        if (S_ISLNK(before.st_mode)) return failed("is a symbolic link; nothing is written through it");
        if (!S_ISREG(before.st_mode)) return failed(posix::NotRegularFileText(before.st_mode));
    } else if (errno != ENOENT) {
        return failed(SystemText("cannot be opened", errno));
    }
    // O_NOFOLLOW: a link put there since is refused (ELOOP), not followed.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0644);
    if (fd < 0) {
        if (errno == ELOOP) return failed("is a symbolic link; nothing is written through it");
        return failed(SystemText("cannot be opened", errno));
    }
    struct stat info {};
    std::string why;
    if (::fstat(fd, &info) != 0) {
        why = SystemText("cannot be opened", errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = posix::NotRegularFileText(info.st_mode);
    } else if (info.st_uid != ::geteuid()) {
        why = "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            why = SystemText("cannot be opened", errno);
    }
    if (!why.empty()) {
        ::close(fd);
        return failed(why);
    }
    handle_ = fd;
    owned_ = true;
    return true;
}

void AppendFile::AttachStandardOutput() {
    Close();
    handle_ = STDOUT_FILENO;
    owned_ = false;
}

std::uint64_t AppendFile::Size() const {
    struct stat info {};
    if (!IsOpen() || ::fstat(static_cast<int>(handle_), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string AppendFile::ReadAt(std::uint64_t offset, std::size_t count) const {
    if (!IsOpen()) return {};
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const ssize_t n = ::pread(static_cast<int>(handle_), bytes.data() + have, count - have,
                                  static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

bool AppendFile::Append(std::string_view bytes, std::string *error) {
    const int fd = static_cast<int>(handle_);
    if (!IsOpen()) {
        if (error != nullptr) *error = std::strerror(EBADF);
        return false;
    }
    // Where a cut would go back to: the end of a regular file, when this
    // write lands there (always with O_APPEND; otherwise only when the
    // position is at the end, so nothing after it is ever cut away).
    off_t cutTo = -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ((flags & O_APPEND) != 0 || ::lseek(fd, 0, SEEK_CUR) == info.st_size))
            cutTo = info.st_size;
    }
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            if (cutTo >= 0 && left < bytes.size() && ::ftruncate(fd, cutTo) == 0)
                ::lseek(fd, cutTo, SEEK_SET);
            if (error != nullptr) *error = std::strerror(code);
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void AppendFile::Close() {
    if (IsOpen() && owned_) ::close(static_cast<int>(handle_));
    handle_ = kNone;
    owned_ = false;
}

}  // namespace platform
