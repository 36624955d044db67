#include "platform/directory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "error_text.h"

namespace platform {

namespace {

// Whether the directory's access rules let this process's user add a file
// to it: the security descriptor checked against the process token
// (AccessCheck, as the system checks a create), so a directory the user
// may only read (Program Files) counts as not writable whatever its
// attributes say. Nothing when the rules cannot be had: a volume without
// them (FAT), or a system without the security functions (the Windows 95
// family).
std::optional<bool> RulesAllowNewFile(const std::string &path) {
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityA(path.c_str(), wanted, nullptr, 0, &needed);
    if (needed == 0) return std::nullopt;
    std::vector<unsigned char> descriptor(needed);
    if (!GetFileSecurityA(path.c_str(), wanted, descriptor.data(), needed, &needed)) return std::nullopt;

    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process)) return std::nullopt;
    HANDLE token = nullptr;
    const BOOL duplicated = DuplicateToken(process, SecurityImpersonation, &token);
    CloseHandle(process);
    if (!duplicated) return std::nullopt;

    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD desired = FILE_ADD_FILE;
    MapGenericMask(&desired, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesLength = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const BOOL checked = AccessCheck(descriptor.data(), token, desired, &mapping, &privileges,
                                     &privilegesLength, &granted, &allowed);
    CloseHandle(token);
    if (!checked) return std::nullopt;
    return allowed != FALSE;
}

}  // namespace

bool DirectoryIsWritable(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    if (const std::optional<bool> allowed = RulesAllowNewFile(path)) return *allowed;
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
