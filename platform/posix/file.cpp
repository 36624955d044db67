#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "backend.h"
#include "regular_file.h"

namespace platform {

namespace posix {

std::string NotRegularFileText(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    const char *kind = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISLNK(mode)  ? "a symbolic link"
                                        : "of an unknown kind";
    return std::string("is ") + kind + ", not a regular file";
}

int OpenRegularFile(const std::string &path, struct stat *info, std::string *error) {
    auto failed = [error](std::string what) {
        backend::Fail(error, std::move(what));
        return -1;
    };
    // Look before opening: opening a named pipe waits for a writer, and
    // opening a device may do something.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return failed(backend::WithReason("cannot be opened", std::strerror(errno)));
    if (!S_ISREG(before.st_mode)) return failed(NotRegularFileText(before.st_mode));
    // Without waiting even if something else was put there in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failed(backend::WithReason("cannot be opened", std::strerror(errno)));
    if (::fstat(fd, info) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(backend::WithReason("cannot be read", std::strerror(code)));
    }
    if (!S_ISREG(info->st_mode)) {
        ::close(fd);
        return failed(NotRegularFileText(info->st_mode));
    }
    return fd;
}

}  // namespace posix

namespace backend {

FileOrigin ExamineOrigin(const std::string &path) {
    FileOrigin origin;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return origin;
    origin.link = true;
    std::vector<char> text(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length > 0 && static_cast<std::size_t>(length) < text.size())
        origin.linkText.assign(text.data(), static_cast<std::size_t>(length));
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        origin.resolvedPath = resolved;
        std::free(resolved);
    }
    return origin;
}

namespace {

// A descriptor from posix::OpenRegularFile.
class DescriptorFile final : public ReadableFile {
public:
    explicit DescriptorFile(int fd) noexcept : fd_(fd) {}
    ~DescriptorFile() override { ::close(fd_); }
    DescriptorFile(const DescriptorFile &) = delete;
    DescriptorFile &operator=(const DescriptorFile &) = delete;

    long long Read(char *into, std::size_t size, std::string *error) override {
        for (;;) {
            const ssize_t n = ::read(fd_, into, size);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            Fail(error, WithReason("cannot be read", std::strerror(errno)));
            return -1;
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ReadableFile> OpenReadable(const std::string &path, long long *size,
                                           std::string *error) {
    struct stat info {};
    const int fd = posix::OpenRegularFile(path, &info, error);
    if (fd < 0) return nullptr;
    try {
        auto file = std::make_unique<DescriptorFile>(fd);
        *size = info.st_size;
        return file;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace backend

namespace {

std::string DirectoryOf(const std::string &path) {
    const std::string parent = std::filesystem::path(path).parent_path().native();
    return parent.empty() ? std::string(".") : parent;
}

// The temporary file's name: hidden, the file's name, a mark of this
// program, and mkostemp's six letters or digits. No other program names a
// file so, unlike "<name>.XXXXXX", which backups and other writers' own
// temporary files also look like.
bool IsReplacementName(const std::string &name, const std::string &base) {
    const std::string prefix = backend::ReplacementPrefix(base);
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

// A regular file of the effective user's own, as `info` describes it.
bool IsOwnRegularFile(const struct stat &info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

int backend::RemoveStaleBeside(const std::string &target) noexcept {
    try {
        const std::string base = std::filesystem::path(target).filename().native();
        if (base.empty()) return 0;
        const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return 0;
        DIR *dir = ::fdopendir(dirFd);
        if (dir == nullptr) {
            ::close(dirFd);
            return 0;
        }
        const std::time_t now = std::time(nullptr);
        int removed = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!IsReplacementName(name, base)) continue;
            struct stat info {};
            if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!IsOwnRegularFile(info)) continue;
            // Younger: a replacement may still be writing it. A time ahead
            // of the clock counts as young.
            if (now - info.st_mtime < kStaleReplacementAge.count()) continue;
            if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
        }
        ::closedir(dir);
        return removed;
    } catch (...) {
        return 0;
    }
}

bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error,
                           const FileOrigin *origin) {
    auto failed = [error](std::string what) { return backend::Fail(error, std::move(what)); };
    auto failedWith = [error](const char *step, int code) {
        return backend::Fail(error, backend::WithReason(step, std::strerror(code)));
    };

    // Where the new file goes: in the place of `path` itself, or of the
    // target of the link the file was read through.
    std::string target = path;
    mode_t mode = 0644;
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) {
        if (S_ISLNK(there.st_mode)) {
            const FileOrigin now = backend::ExamineOrigin(path);
            if (origin != nullptr && origin->link && now == *origin) {
                struct stat leadsTo {};
                if (::stat(now.resolvedPath.c_str(), &leadsTo) != 0)
                    return failedWith("it is a symbolic link whose target cannot be reached", errno);
                if (!S_ISREG(leadsTo.st_mode))
                    return failed("it is a symbolic link to " + now.resolvedPath + ", which " +
                                  posix::NotRegularFileText(leadsTo.st_mode));
                if (leadsTo.st_uid != ::geteuid())
                    return failed("it is a symbolic link to " + now.resolvedPath +
                                  ", a file of another user (uid " +
                                  std::to_string(leadsTo.st_uid) + "); nothing was written through it");
                target = now.resolvedPath;
                mode = leadsTo.st_mode & 0777;
            }
            // Any other link is replaced itself; where it leads is not touched.
        } else if (!S_ISREG(there.st_mode)) {
            return failed("it " + posix::NotRegularFileText(there.st_mode));
        } else if (there.st_uid == ::geteuid()) {
            // The user's own file keeps its permissions, never a set-ID or
            // sticky bit; another user's file gives nothing of its own.
            mode = there.st_mode & 0777;
        }
    }

    // Beside the file itself, so the rename stays within one file system.
    backend::RemoveStaleBeside(target);
    const std::filesystem::path where(target);
    std::string tempName =
        (where.parent_path() / backend::ReplacementPrefix(where.filename().native())).native() + "XXXXXX";
    std::vector<char> tempBuffer(tempName.begin(), tempName.end());
    tempBuffer.push_back('\0');
    // Closed on exec: a program another thread starts meanwhile never holds it.
    const int fd = ::mkostemp(tempBuffer.data(), O_CLOEXEC);
    if (fd < 0) return failedWith("cannot create a file there", errno);
    tempName = tempBuffer.data();

    auto fail = [&](const char *step, int code) {
        ::close(fd);
        ::unlink(tempName.c_str());
        return failedWith(step, code);
    };

    if (::fchmod(fd, mode) != 0) return fail("cannot set the file's permissions", errno);

    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write the file", errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush the file to disk", errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tempName.c_str());
        return failedWith("cannot close the file", code);
    }
    // rename() replaces a link at `target` itself, never what it leads to.
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(tempName.c_str());
        return failedWith("cannot replace the file", code);
    }
    // Make the rename itself durable; a failure here loses nothing.
    const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool RemoveOwnFile(const std::string &path) noexcept {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !IsOwnRegularFile(info)) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace platform
