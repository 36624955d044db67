// The user's own configuration and data directories, by the XDG
// base-directory rule.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <string>

namespace corvmon {

// `xdgConfigHome` when it is an absolute path, else `home` + "/.config"
// when `home` is absolute; empty when neither gives one. Either argument
// may be null (unset). A relative XDG_CONFIG_HOME is ignored, as the rule
// says.
std::string ConfigHomeFrom(const char *xdgConfigHome, const char *home);

// The same for this process: $XDG_CONFIG_HOME and $HOME.
std::string UserConfigHome();

// The data directory by the same rule: `xdgDataHome` when absolute, else
// `home` + "/.local/share"; empty when neither gives one.
std::string DataHomeFrom(const char *xdgDataHome, const char *home);

// The same for this process: $XDG_DATA_HOME and $HOME.
std::string UserDataHome();

// Why there is nowhere to keep the user's files when UserConfigHome() is empty.
inline constexpr const char *kNoConfigHome = "neither XDG_CONFIG_HOME nor HOME names a directory";

}  // namespace corvmon
