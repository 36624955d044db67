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
// through the system's library search (for a program with a run path of
// its own directory, that directory first); a path is loaded as it is.
// On failure returns nullptr and, when `error` is given, stores the
// system's reason there.
LibraryHandle LoadLibraryByName(const std::string &fileName, std::string *error = nullptr);

// Loads the library at an absolute path, resolving all its symbols now and
// keeping them local to it. Relative paths are refused (nullptr).
LibraryHandle LoadLibraryAbsolute(const std::string &path) noexcept;

// The address of an exported function by exact name, or nullptr.
void *LookupSymbol(LibraryHandle library, const char *name) noexcept;

// Releases a library loaded by LoadLibraryAbsolute or LoadLibraryByName.
void FreeLibraryHandle(LibraryHandle library) noexcept;

// The file name of a library as the platform spells it ("chipmod" gives
// "libchipmod.so" here).
std::string LibraryFileName(const std::string &stem);

}  // namespace platform
