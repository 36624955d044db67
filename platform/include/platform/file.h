// Replacing a file's contents so that a crash or a full disk never leaves
// it half written.
#pragma once

#include <string>

namespace platform {

// Writes `bytes` to a new file beside `path` (beside its target when `path`
// is a symbolic link, so the link stays), flushes it to the disk, gives it
// the old file's permissions (a new file gets the usual ones), then puts it
// in the old file's place in one step and makes that step durable. On any
// failure the old file is untouched, the new one is removed and `*error`
// (when given) says which step failed and why, for example
// "cannot write the file (File too large)".
bool ReplaceFileAtomically(const std::string &path, const std::string &bytes, std::string *error);

}  // namespace platform
