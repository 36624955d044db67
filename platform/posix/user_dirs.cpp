#include "platform/user_dirs.h"

#include <cstdlib>

namespace platform {

std::string UserConfigHome() { return ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

std::string UserDataHome() { return DataHomeFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

const char *NoUserHomeReason() { return "neither XDG_CONFIG_HOME nor HOME names a directory"; }

const char *FamilyDirectoryName() { return "corvane"; }

std::string JoinPath(const std::string &directory, const std::string &name) { return directory + "/" + name; }

}  // namespace platform
