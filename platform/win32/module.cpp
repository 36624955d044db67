#include "platform/module.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "error_text.h"

namespace platform {

namespace {

// The full file name of a loaded module; empty when it cannot be had whole
// (a truncated name would name another directory).
std::string ModuleFileName(HMODULE module) {
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::string buffer(size, '\0');
        const DWORD length = GetModuleFileNameA(module, buffer.data(), size);
        if (length == 0) return {};
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
    }
    return {};
}

// "C:\dir\file", "C:/dir/file" or a UNC name "\\server\share\file".
bool IsAbsolutePath(const std::string &path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && separator(path[2]) &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

}  // namespace

std::string ModuleDirectoryOf(const void *address) {
    // No module lies at address 0 (the system would answer the program).
    if (address == nullptr) return {};
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return {};
    std::string path = ModuleFileName(module);
    // Keep the directory with its trailing backslash.
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    path.resize(separator + 1);
    return path;
}

std::string ProgramDirectory() {
    std::string path = ModuleFileName(nullptr);
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    path.resize(separator + 1);
    return path;
}

LibraryHandle LoadLibraryByName(const std::string &fileName, std::string *error) {
    HMODULE module = LoadLibraryA(fileName.c_str());
    // A handle of 32 or less is a failure, not only a null handle.
    if (reinterpret_cast<std::uintptr_t>(module) > 32u) return module;
    if (error != nullptr) *error = SystemErrorText(GetLastError());
    return nullptr;
}

// The system's loader checks an image against its file before mapping it:
// a truncated or damaged file fails to load instead of faulting later.
LibraryHandle LoadLibraryAbsolute(const std::string &path, std::string *error) noexcept {
    try {
        if (!IsAbsolutePath(path)) {
            if (error != nullptr) *error = "the path is not absolute";
            return nullptr;
        }
        HMODULE module = LoadLibraryA(path.c_str());
        // A handle of 32 or less is a failure, not only a null handle.
        if (reinterpret_cast<std::uintptr_t>(module) > 32u) return module;
        if (error != nullptr) *error = SystemErrorText(GetLastError());
    } catch (...) {
    }
    return nullptr;
}

void *LookupSymbol(LibraryHandle library, const char *name) noexcept {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) noexcept {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::string LibraryFileName(const std::string &stem) { return stem + ".dll"; }

}  // namespace platform
