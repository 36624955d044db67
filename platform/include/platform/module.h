// Finding a module's own file, loading a library by absolute path or by name
// and looking up its symbols.
#pragma once

#include <string>

namespace platform {

// The directory of the loaded module that contains `address` (any function
// or object of that module), with a trailing separator; empty when it cannot
// be found. The result is always an absolute path.
std::string ModuleDirectoryOf(const void *address);

// The directory of the running program's own file, with a trailing
// separator; empty when it cannot be found. Always an absolute path.
std::string ProgramDirectory();

// An opaque handle of a loaded library; nullptr means none.
using LibraryHandle = void *;

// Loads a library by file name, resolving all its symbols now and keeping
// them local to it. A bare name ("libsensgate.so", "sensgate.dll") goes
// through the system's library search; a path is checked as
// LoadLibraryAbsolute checks it and loaded as it is. On failure returns
// nullptr and, when `error` is given, stores the reason there.
LibraryHandle LoadLibraryByName(const std::string &fileName, std::string *error = nullptr);

// Loads the library at an absolute path, resolving all its symbols now and
// keeping them local to it. Relative paths are refused. Before the system
// maps it, the file must be a regular file whose contents (on posix: its
// ELF program headers and load segments) lie within its size, so a
// truncated or damaged file fails here like a missing one instead of
// faulting once mapped. On failure returns nullptr and, when `error` is
// given, stores the reason there ("the file is a directory", "the file is
// truncated: ...", or the system's text).
LibraryHandle LoadLibraryAbsolute(const std::string &path, std::string *error = nullptr) noexcept;

// The address of an exported function by exact name, or nullptr.
void *LookupSymbol(LibraryHandle library, const char *name) noexcept;

// Releases a library loaded by LoadLibraryAbsolute or LoadLibraryByName.
void FreeLibraryHandle(LibraryHandle library) noexcept;

// The file name of a library as the platform spells it ("chipmod" gives
// "libchipmod.so" here).
std::string LibraryFileName(const std::string &stem);

}  // namespace platform
