#include "platform/file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "backend.h"
#include "error_text.h"
#include "file_owner.h"

namespace platform {

namespace {

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

using backend::ReplacementPrefix;

// The temporary names used below: ".", the file's name, ".corvane-", the
// process id, "-", a tick count and ".tmp". No other program names a file
// so, unlike "<name>.bak" or "<name>.tmp", which backups and other writers
// use.
bool IsReplacementName(const std::string &name, const std::string &base) {
    const std::string prefix = ReplacementPrefix(base);
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
    return true;
}

// Whether `written` lies kStaleReplacementAge or more in the past; a time
// ahead of the clock counts as young.
bool OldEnough(const FILETIME &written) {
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long now = ticks(nowTime), then = ticks(written);
    const unsigned long long age = static_cast<unsigned long long>(kStaleReplacementAge.count()) * 10000000ull;
    return now >= then && now - then >= age;
}

// A file handle open for reading.
class HandleFile final : public backend::ReadableFile {
public:
    explicit HandleFile(HANDLE file) noexcept : file_(file) {}
    ~HandleFile() override { CloseHandle(file_); }
    HandleFile(const HandleFile &) = delete;
    HandleFile &operator=(const HandleFile &) = delete;

    long long Read(char *into, std::size_t size, std::string *error) override {
        DWORD got = 0;
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!ReadFile(file_, into, chunk, &got, nullptr)) {
            backend::Fail(error, backend::WithReason("cannot be read", SystemErrorText(GetLastError())));
            return -1;
        }
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

namespace backend {

FileOrigin ExamineOrigin(const std::string &path) {
    FileOrigin origin;
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return origin;
    origin.link = true;
    origin.linkText = std::filesystem::read_symlink(path, ec).string();
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) origin.resolvedPath = resolved.string();
    return origin;
}

std::unique_ptr<ReadableFile> OpenReadable(const std::string &path, long long *size,
                                           std::string *error) {
    const auto cannot = [error](const char *step) {
        Fail(error, WithReason(step, SystemErrorText(GetLastError())));
        return nullptr;
    };
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return cannot("cannot be opened");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Fail(error, "is a directory");
        return nullptr;
    }
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return cannot("cannot be opened");
    std::unique_ptr<HandleFile> file;
    try {
        file = std::make_unique<HandleFile>(handle);
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        Fail(error, "is a device, not a regular file");
        return nullptr;
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle, &length)) return cannot("cannot be read");
    *size = length.QuadPart;
    return file;
}

int RemoveStaleBeside(const std::string &target) noexcept {
    try {
        const std::filesystem::path file(target);
        const std::string base = file.filename().string();
        if (base.empty()) return 0;
        const std::string directory = file.parent_path().string();
        const std::string prefix = directory.empty() ? std::string() : directory + "\\";
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA((prefix + ReplacementPrefix(base) + "*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        int removed = 0;
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
                continue;
            const std::string path = prefix + found.cFileName;
            if (IsReplacementName(found.cFileName, base) && OldEnough(found.ftLastWriteTime) &&
                IsOwnFile(path) && DeleteFileA(path.c_str()))
                ++removed;
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return removed;
    } catch (...) {
        return 0;
    }
}

}  // namespace backend

// Ownership is not checked here: the new file takes the directory's access
// rules, and a link is followed only when it is the one the file was read
// through.
bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error,
                           const FileOrigin *origin) {
    auto failed = [error](const char *step, DWORD code) {
        return backend::Fail(error, backend::WithReason(step, SystemErrorText(code)));
    };

    // Write beside the file itself, or beside the target of the link it was
    // read through, so the move stays within one volume. Any other link is
    // replaced itself.
    std::string targetName = path;
    const FileOrigin now = backend::ExamineOrigin(path);
    if (now.link && origin != nullptr && origin->link && now == *origin) {
        targetName = now.resolvedPath;
    } else if (!now.link) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return backend::Fail(error, "it is a directory");
    }
    backend::RemoveStaleBeside(targetName);

    // A new file of a name no one else uses: CREATE_NEW refuses one that exists.
    std::string tempName;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::filesystem::path target(targetName);
        const std::string directory = target.parent_path().string();
        tempName = (directory.empty() ? std::string() : directory + "\\") +
                   ReplacementPrefix(target.filename().string()) + std::to_string(GetCurrentProcessId()) +
                   "-" + std::to_string(GetTickCount() + attempt) + ".tmp";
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
    // hidden/system/archive marks are kept when it is the user's own. A
    // read-only old file is not replaced (the move reports it).
    const DWORD oldAttributes = GetFileAttributesA(targetName.c_str());
    if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & kKeptAttributes) != 0 &&
        IsOwnFile(targetName) && !SetFileAttributesA(tempName.c_str(), oldAttributes & kKeptAttributes))
        return fail("cannot set the file's permissions", GetLastError());

    // The move is one step on the volume, and written through before it returns.
    if (!MoveFileExA(tempName.c_str(), targetName.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot replace the file", GetLastError());
    return true;
}

bool RemoveOwnFile(const std::string &path) noexcept {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    try {
        return IsOwnFile(path) && DeleteFileA(path.c_str());
    } catch (...) {
        return false;
    }
}

}  // namespace platform
