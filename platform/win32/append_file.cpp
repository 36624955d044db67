#include "platform/append_file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "backend.h"
#include "error_text.h"
#include "file_owner.h"

namespace platform {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool AppendFile::Open(const std::string &path, std::string *error) {
    Close();
    using backend::Fail;
    using backend::WithReason;
    // The link itself is opened, never what it leads to, and then refused.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Fail(error, "is a directory");
        return Fail(error, WithReason("cannot be opened", SystemErrorText(code)));
    }
    std::string why;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = "is a device, not a regular file";
    } else if (!GetFileInformationByHandle(file, &info)) {
        why = WithReason("cannot be opened", SystemErrorText(GetLastError()));
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "is a symbolic link; nothing is written through it";
    } else if (!IsOwnFile(file)) {
        why = "belongs to another user";
    }
    if (!why.empty()) {
        CloseHandle(file);
        return Fail(error, why);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    owned_ = true;
    return true;
}

void AppendFile::AttachStandardOutput() {
    Close();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<std::intptr_t>(out);
    owned_ = false;
}

std::uint64_t AppendFile::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK || !GetFileSizeEx(AsHandle(handle_), &size) ||
        size.QuadPart < 0)
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string AppendFile::ReadAt(std::uint64_t offset, std::size_t count) const {
    if (!IsOpen() || GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return {};
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + have;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        const DWORD chunk = count - have > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count - have);
        if (!ReadFile(AsHandle(handle_), bytes.data() + have, chunk, &got, &at) || got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

bool AppendFile::Append(std::string_view bytes, std::string *error) {
    if (!IsOpen()) {
        if (error != nullptr) *error = SystemErrorText(ERROR_INVALID_HANDLE);
        return false;
    }
    HANDLE file = AsHandle(handle_);
    // A disk file is written at its end, and cut back there on failure.
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    LARGE_INTEGER end{};
    if (disk && !SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
        if (error != nullptr) *error = SystemErrorText(GetLastError());
        return false;
    }
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            const DWORD code = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
            if (disk && left < bytes.size() && SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
                SetEndOfFile(file);
            if (error != nullptr) *error = SystemErrorText(code);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void AppendFile::Close() {
    if (IsOpen() && owned_) CloseHandle(AsHandle(handle_));
    handle_ = kNone;
    owned_ = false;
}

}  // namespace platform
