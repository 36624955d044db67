#include "platform/file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "error_text.h"

namespace platform {

namespace {

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error) {
    auto failed = [error](const char *step, DWORD code) {
        if (error != nullptr) *error = std::string(step) + " (" + SystemErrorText(code) + ")";
        return false;
    };

    // Write beside the file itself (through a symbolic link to its target),
    // so the move stays within one volume.
    std::error_code ec;
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const std::string targetName = target.string();

    // A new file of a name no one else uses: CREATE_NEW refuses one that exists.
    std::string tempName;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tempName = targetName + "." + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(GetTickCount() + attempt) + ".tmp";
        file = CreateFileA(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return failed("cannot create a file there", GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return failed("cannot create a file there", ERROR_FILE_EXISTS);

    auto fail = [&](const char *step, DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileA(tempName.c_str());
        return failed(step, code);
    };

    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return fail("cannot write the file", GetLastError());
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) return fail("cannot flush the file to disk", GetLastError());
    if (!CloseHandle(file)) {
        file = INVALID_HANDLE_VALUE;
        return fail("cannot close the file", GetLastError());
    }
    file = INVALID_HANDLE_VALUE;

    // The new file gets the directory's access rules; the old file's
    // hidden/system/archive marks are kept. A read-only old file is not
    // replaced (the move reports it).
    const DWORD oldAttributes = GetFileAttributesA(targetName.c_str());
    if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & kKeptAttributes) != 0 &&
        !SetFileAttributesA(tempName.c_str(), oldAttributes & kKeptAttributes))
        return fail("cannot set the file's permissions", GetLastError());

    // The move is one step on the volume, and written through before it returns.
    if (!MoveFileExA(tempName.c_str(), targetName.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot replace the file", GetLastError());
    return true;
}

}  // namespace platform
