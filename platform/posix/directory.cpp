#include "platform/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {

bool DirectoryIsWritable(const std::string &path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool CreatePrivateDirectories(const std::string &path, std::string *error) {
    // Walk down from the root, making each missing step with mkdir(0700):
    // the mode is set as the directory comes to be, never widened first.
    std::filesystem::path built;
    for (const auto &part : std::filesystem::path(path).lexically_normal()) {
        built /= part;
        if (part.empty() || built.relative_path().empty()) continue;  // the root itself
        if (::mkdir(built.c_str(), 0700) == 0) continue;
        int code = errno;
        struct stat info {};
        if (code == EEXIST) {
            if (::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            code = ENOTDIR;
        }
        if (error != nullptr)
            *error = "cannot create the directory " + built.string() + " (" + std::strerror(code) + ")";
        return false;
    }
    return true;
}

}  // namespace platform
