// Starting the monitor at log-in: the user's XDG autostart entry
// <config home>/autostart/corvmon.desktop, written to switch it on and
// removed to switch it off. The desktop starts every entry there whose
// program exists, unless the entry says Hidden=true.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <string>

#include "corvane/result.h"

namespace corvmon {

// <configHome>/autostart/corvmon.desktop; empty when `configHome` is empty.
std::string AutostartEntryPath(const std::string &configHome);

// The entry that starts `programPath` (an absolute path), its Exec line
// quoted by the desktop-entry rules so that any path starts as it is, and
// TryExec naming the program, so the desktop passes the entry over once
// the program is gone (the package purged).
std::string AutostartEntryText(const std::string &programPath);

// Whether the entry exists and is not hidden (Hidden=true).
bool AutostartEnabled(const std::string &configHome);

// Writes the entry for `programPath` (atomically; the autostart directory
// is made for the owner only when missing) or removes it. On failure the
// message names the entry's path and what went wrong.
corvane::Result<void> SetAutostart(const std::string &configHome, bool enable, const std::string &programPath);

}  // namespace corvmon
