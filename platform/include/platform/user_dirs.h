// Where the user's own files of this program family live, by the system's
// rules: the configuration and data homes and the family's directory name
// under them.
#pragma once

#include <string>

namespace platform {

// The XDG base-directory rule (used by the posix backend, portable code):
// `xdgConfigHome` when it is an absolute path, else `home` + "/.config"
// when `home` is absolute; empty when neither gives one. Either argument
// may be null (unset). A relative XDG_CONFIG_HOME is ignored, as the rule
// says.
std::string ConfigHomeFrom(const char *xdgConfigHome, const char *home);

// The data directory by the same rule: `xdgDataHome` when absolute, else
// `home` + "/.local/share"; empty when neither gives one.
std::string DataHomeFrom(const char *xdgDataHome, const char *home);

// The user's configuration home: posix $XDG_CONFIG_HOME / $HOME/.config
// (ConfigHomeFrom on the environment); Windows the roaming application
// data folder (what %APPDATA% names). Empty when the system names none.
std::string UserConfigHome();

// The user's data home: posix $XDG_DATA_HOME / $HOME/.local/share;
// Windows the local application data folder. Empty when there is none.
std::string UserDataHome();

// Why UserConfigHome() is empty, completing "there is nowhere to keep the
// user's files: ...".
const char *NoUserHomeReason();

// The name of the family's own directory under those homes: "corvane" on
// posix systems, "Corvane" on Windows.
const char *FamilyDirectoryName();

// `directory` and `name` joined by the system's separator ("/", "\").
std::string JoinPath(const std::string &directory, const std::string &name);

}  // namespace platform
