#include "platform/directory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <filesystem>

#include "error_text.h"

namespace platform {

bool DirectoryIsWritable(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    return _access(path.c_str(), 2) == 0;
}

bool CreatePrivateDirectories(const std::string &path, std::string *error) {
    // A new directory takes the access rules of the one above it; under the
    // user's profile those already admit the user alone.
    std::filesystem::path built;
    for (const auto &part : std::filesystem::path(path).lexically_normal()) {
        built /= part;
        if (part.empty() || built.relative_path().empty()) continue;  // the root itself
        if (CreateDirectoryA(built.string().c_str(), nullptr)) continue;
        DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS) {
            const DWORD attributes = GetFileAttributesA(built.string().c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            code = ERROR_DIRECTORY;
        }
        if (error != nullptr)
            *error = "cannot create the directory " + built.string() + " (" + SystemErrorText(code) + ")";
        return false;
    }
    return true;
}

}  // namespace platform
