#include "user_config.h"

#include <cstdlib>

namespace corvmon {

namespace {
bool Absolute(const char *path) { return path != nullptr && path[0] == '/'; }
}  // namespace

std::string ConfigHomeFrom(const char *xdgConfigHome, const char *home) {
    if (Absolute(xdgConfigHome)) return xdgConfigHome;
    if (Absolute(home)) {
        std::string base(home);
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return (base == "/" ? std::string() : base) + "/.config";
    }
    return {};
}

std::string UserConfigHome() {
    return ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace corvmon
