// Directories for the user's own files: whether one takes new files, and
// creating one that only its owner can enter.
#pragma once

#include <string>

namespace platform {

// Whether `path` is an existing directory in which this process may create
// files (its write permission as the system grants it to this user).
bool DirectoryIsWritable(const std::string &path);

// Creates the directory `path` and each missing directory above it, every
// new one accessible to its owner only (mode 0700 here). Directories that
// exist already are left as they are. On failure `*error` (when given)
// names the directory that could not be made and why, for example
// "cannot create the directory /x/y (Not a directory)".
bool CreatePrivateDirectories(const std::string &path, std::string *error);

}  // namespace platform
