#include "user_config.h"

#include <cstdlib>

namespace corvmon {

namespace {
bool Absolute(const char *path) { return path != nullptr && path[0] == '/'; }

// `xdg` when absolute, else `home` + `belowHome` when `home` is absolute.
std::string BaseDirectory(const char *xdg, const char *home, const char *belowHome) {
    if (Absolute(xdg)) return xdg;
    if (Absolute(home)) {
        std::string base(home);
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return (base == "/" ? std::string() : base) + belowHome;
    }
    return {};
}
}  // namespace

std::string ConfigHomeFrom(const char *xdgConfigHome, const char *home) {
    return BaseDirectory(xdgConfigHome, home, "/.config");
}

std::string DataHomeFrom(const char *xdgDataHome, const char *home) {
    return BaseDirectory(xdgDataHome, home, "/.local/share");
}

std::string UserConfigHome() {
    return ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string UserDataHome() { return DataHomeFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

}  // namespace corvmon
