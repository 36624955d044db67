// Opening a file for reading only when it is a regular file, shared by the
// posix backend's file reader and library loader.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::posix {

// The end of the sentence "the file ..." for something that is not a
// regular file: "is a directory", "is a named pipe (FIFO), not a regular
// file", "is a character device, not a regular file", ...
std::string NotRegularFileText(mode_t mode);

// Opens `path` read-only when it is a regular file (following symbolic
// links). A directory, a named pipe, a device or a socket is refused
// without being opened, so nothing blocks and no device is touched. Returns
// the descriptor (closed on exec) with `*info` filled, or -1 with `*error`
// completing "the file ...".
int OpenRegularFile(const std::string &path, struct stat *info, std::string *error);

}  // namespace platform::posix
