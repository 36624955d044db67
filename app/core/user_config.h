// The user's own configuration and data directories, by the system's rules
// (the platform layer: the XDG base-directory rule on posix systems, the
// application data folders on Windows).
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <string>

#include "platform/user_dirs.h"

namespace corvmon {

// `xdgConfigHome` when it is an absolute path, else `home` + "/.config"
// when `home` is absolute; empty when neither gives one (the XDG rule).
using platform::ConfigHomeFrom;
// The data directory by the same rule: `xdgDataHome` when absolute, else
// `home` + "/.local/share".
using platform::DataHomeFrom;
// This process's configuration home ($XDG_CONFIG_HOME, $HOME/.config;
// %APPDATA% on Windows) and data home ($XDG_DATA_HOME, $HOME/.local/share;
// the local application data folder on Windows).
using platform::UserConfigHome;
using platform::UserDataHome;

// Why there is nowhere to keep the user's files when UserConfigHome() is empty.
inline const char *const kNoConfigHome = platform::NoUserHomeReason();

}  // namespace corvmon
