// What each backend (posix/, win32/) provides for the code in common/, and
// the small helpers both backends use. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/file.h"

namespace platform::backend {

// ---- Ports (common/port_bus.cpp) ----

// Whether this process may execute the processor's port instructions now.
bool PortInstructionsAllowed() noexcept;

// ---- Files (common/file.cpp) ----

// What `path` is now: a symbolic link (its text and where it leads) or not.
FileOrigin ExamineOrigin(const std::string &path);

// A regular file open for reading; destroying it closes the file.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // Reads at most `size` bytes into `into`: the count read, 0 at the end of
    // the file, or -1 with `*error` completing the sentence "the file ...".
    virtual long long Read(char *into, std::size_t size, std::string *error) = 0;
};

// Opens `path` for reading when it is a regular file (also through a link),
// without waiting and without touching a device, and gives its size in
// `*size`. Otherwise nullptr, with `*error` completing "the file ...".
std::unique_ptr<ReadableFile> OpenReadable(const std::string &path, long long *size,
                                           std::string *error);

// Removes the temporary files of ReplaceFileAtomically's naming that a
// killed replacement left beside `target`: regular files of the user's own,
// older than kStaleReplacementAge. Returns how many were removed.
int RemoveStaleBeside(const std::string &target) noexcept;

// The start of every temporary file name beside the file `base`:
// ".<base>.corvane-". The backend adds its own unique part.
inline std::string ReplacementPrefix(const std::string &base) { return "." + base + ".corvane-"; }

// ---- Failures ----

// The failure of a call that says why: `what` goes to `*error` (when given).
inline bool Fail(std::string *error, std::string what) {
    if (error != nullptr) *error = std::move(what);
    return false;
}

// "<step> (<reason>)", the shape of a failure the system gave a reason for.
inline std::string WithReason(const std::string &step, const std::string &reason) {
    return step + " (" + reason + ")";
}

}  // namespace platform::backend
