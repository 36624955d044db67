#include "platform/user_dirs.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

namespace platform {

namespace {

// A shell folder of the user's (CSIDL_APPDATA, CSIDL_LOCAL_APPDATA), as the
// system's 8-bit text. SHGetFolderPathA is in shell32 from Windows 2000 on
// (and in shfolder.dll before); it needs no COM. Without it, the variable
// the system sets for the folder.
std::string ShellFolder(int folder, const char *variable) {
    char path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0] != '\0')
        return path;
    const DWORD length = GetEnvironmentVariableA(variable, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return path;
    return {};
}

}  // namespace

std::string UserConfigHome() { return ShellFolder(CSIDL_APPDATA, "APPDATA"); }

std::string UserDataHome() { return ShellFolder(CSIDL_LOCAL_APPDATA, "LOCALAPPDATA"); }

const char *NoUserHomeReason() { return "the system names no application data folder for this user"; }

const char *FamilyDirectoryName() { return "Corvane"; }

std::string JoinPath(const std::string &directory, const std::string &name) {
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) return directory + name;
    return directory + "\\" + name;
}

}  // namespace platform
