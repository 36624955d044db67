// Whether a file is the user's own, shared by the backend's file writers.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace platform {

// Whether `file` (opened with READ_CONTROL) is owned by this process's user,
// or by the owner the process's token gives the files it creates (the
// Administrators group, for an elevated administrator).
bool IsOwnFile(HANDLE file);

// The same for the file at `path`, without following a symbolic link.
bool IsOwnFile(const std::string &path);

}  // namespace platform
