// The XDG base-directory rule, as plain string work (the posix backend reads
// the environment through it).
#include "platform/user_dirs.h"

namespace platform {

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

}  // namespace platform
