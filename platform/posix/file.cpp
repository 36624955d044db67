#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error) {
    auto failed = [error](const char *step, int code) {
        if (error != nullptr) *error = std::string(step) + " (" + std::strerror(code) + ")";
        return false;
    };

    // Write beside the file itself (through a symbolic link to its target),
    // so the rename stays within one file system.
    std::error_code ec;
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    std::string tempName = target.string() + ".XXXXXX";
    std::vector<char> tempBuffer(tempName.begin(), tempName.end());
    tempBuffer.push_back('\0');
    const int fd = mkstemp(tempBuffer.data());
    if (fd < 0) return failed("cannot create a file there", errno);
    tempName = tempBuffer.data();

    auto fail = [&](const char *step, int code) {
        ::close(fd);
        ::unlink(tempName.c_str());
        return failed(step, code);
    };

    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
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
        return failed("cannot close the file", code);
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(tempName.c_str());
        return failed("cannot replace the file", code);
    }
    // Make the rename itself durable; a failure here loses nothing.
    const int dirFd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace platform
