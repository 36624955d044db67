// A file that whole records (lines of a log) are appended to: never opened
// through a symbolic link or when it is not the user's own, and never left
// with a record cut short by a full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Opens the file at `path` for appending, creating it (read and write
    // for the owner, read for everyone else) when there is none. Refused
    // without writing anything: a symbolic link at `path` (never followed,
    // wherever it leads), a directory, named pipe or device, and a file of
    // another user. On failure `*error` completes the sentence "the file
    // ...", for example "is a symbolic link; nothing is written through it",
    // "belongs to another user (uid 65534)" or "cannot be opened (Permission
    // denied)". The file is closed on exec: programs started while it is
    // open never hold it.
    bool Open(const std::string &path, std::string *error);

    // The process's standard output, which Close leaves open.
    void AttachStandardOutput();

    bool IsOpen() const { return handle_ != kNone; }

    // The file's length now; 0 when it is not a regular file.
    std::uint64_t Size() const;

    // Up to `count` bytes from `offset` (fewer at the file's end); "" when
    // nothing can be read there.
    std::string ReadAt(std::uint64_t offset, std::size_t count) const;

    // Writes all of `bytes` at the file's end. On failure (a full disk, a
    // file grown to its limit) returns false with `*error` the system's
    // reason ("No space left on device") and cuts off whatever part of
    // `bytes` reached the file, so it holds only whole records. Only a
    // regular file written at its end can be cut: a pipe or a terminal
    // keeps what it got.
    bool Append(std::string_view bytes, std::string *error);

    void Close();

private:
    static constexpr std::intptr_t kNone = -1;  // the descriptor or handle as a number
    std::intptr_t handle_ = kNone;
    bool owned_ = false;
};

}  // namespace platform
