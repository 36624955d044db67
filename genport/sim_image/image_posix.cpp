// What the image needs of the system where it runs as a shared object: the
// profile file's identity, a monotonic clock and standard error. (The
// Windows kernel-driver build has its own, genport/nt_driver.)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "image.h"

namespace genport_sim {
namespace {

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ToStandardError(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

FileStamp StampOf(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       info.st_mtim.tv_nsec;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

Image::Image() : Image(SteadyMilliseconds, ToStandardError) {}

}  // namespace genport_sim
