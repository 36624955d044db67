// Reading a small text file without trusting what sits at its path, and
// replacing a file's contents so that a crash or a full disk never leaves
// it half written.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// What a path was when a file was read from it: whether it was a symbolic
// link, and if so its text and the file it led to. The replacement below
// writes through a link only when it is still the one recorded here.
struct FileOrigin {
    bool link = false;
    std::string linkText;        // the link's own text, as the system keeps it
    std::string resolvedPath;    // the absolute path of the file it led to
    bool operator==(const FileOrigin &) const = default;
};

// Reads the whole file at `path` into `*bytes`, refusing, without waiting
// and without reading more than maxBytes + 1 bytes, anything that is not a
// regular file of at most `maxBytes` bytes: a directory, a named pipe, a
// device (also through a symbolic link), or a longer file. On failure
// `*error` (when given) completes the sentence "the file ...", for example
// "is a directory", "is a named pipe (FIFO), not a regular file",
// "is 1073741824 bytes long, more than the 65536 bytes allowed" or
// "cannot be opened (No such file or directory)". `origin` (when given)
// receives what the path was.
bool ReadSmallFile(const std::string &path, std::size_t maxBytes, std::string *bytes,
                   std::string *error, FileOrigin *origin = nullptr);

// How old a temporary file of ReplaceFileAtomically's own naming must be
// before a later call takes it for one a killed replacement left behind.
// A replacement writes a small file and flushes it; even a disk that stalls
// for minutes finishes that well within the hour, so a younger file may be
// a replacement still running (in this or another process) and is left
// alone. A left-over file costs only its few KiB until then.
inline constexpr std::chrono::seconds kStaleReplacementAge{3600};

// Writes `bytes` to a new file beside `path`, flushes it to the disk, then
// puts it in the old file's place in one step and makes that step durable.
//
// The new file's permissions: those of the old file when it is a regular
// file of the user's own, without the set-user-ID, set-group-ID and sticky
// bits; otherwise (no old file, or one another user left there) the usual
// ones, read and write for the owner and read for everyone else.
//
// A symbolic link at `path` is written through (the new file goes beside
// its target and the link stays) only when it is the link `origin`
// recorded, still leads to the same place, and that is a regular file of
// the user's own; a link that is not the recorded one (none recorded, or
// planted or changed since) is itself replaced by the new file, and its
// target is left alone. The recorded link leading to something else, or a
// directory or other non-regular file at `path`, is refused.
//
// The temporary file is hidden and named for this program alone
// (".<name>.corvane-" and six letters or digits), so no one else's file
// looks like it. Temporary files of that naming that an earlier, killed
// replacement left beside the target (regular, the user's own, older than
// kStaleReplacementAge) are removed first; nothing else is.
//
// On any failure the old file is untouched, the new one is removed and
// `*error` (when given) says which step failed and why, for example
// "cannot write the file (File too large)" or "it is a directory".
bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error,
                           const FileOrigin *origin = nullptr);

// Removes the temporary files of ReplaceFileAtomically's naming that lie
// beside `path` (and beside the target of a symbolic link at `path`): a
// replacement killed before its last step leaves one behind. Only regular
// files of the user's own older than kStaleReplacementAge are removed.
// Returns how many were removed.
int RemoveStaleReplacements(const std::string &path) noexcept;

// Removes the file at `path` when it is a regular file of the user's own;
// a symbolic link (never followed), a directory, or another user's file is
// left alone. Returns whether it was removed.
bool RemoveOwnFile(const std::string &path) noexcept;

}  // namespace platform
