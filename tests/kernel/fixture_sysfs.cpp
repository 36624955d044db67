#include "fixture_sysfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kerneltest {
namespace {

namespace fs = std::filesystem;

const char *const kMounts[] = {"/sys/class", "/sys/devices"};

void Clear(const fs::path &dir) {
    for (const auto &entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

}  // namespace

std::string EnterFixtureSysfs() {
    if (geteuid() != 0) return "fixture sensor trees need root (a private mount namespace)";
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("a private mount namespace is not permitted here: ") +
               std::strerror(errno);
    }
    // Nothing mounted here may reach the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mount namespace private: ") + std::strerror(errno);
    }
    for (const char *dir : kMounts) {
        if (mount("corvane-fixture", dir, "tmpfs", 0, "mode=0755") != 0) {
            return std::string("cannot mount a tmpfs over ") + dir + ": " + std::strerror(errno);
        }
    }
    return {};
}

fs::path TreeDirectory(const std::string &tree) {
    return fs::path(CORVANE_KERNEL_TREES) / tree;
}

void InstallTree(const std::string &tree) {
    for (const char *dir : kMounts) Clear(dir);
    if (tree.empty()) return;
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    fs::copy(TreeDirectory(tree) / "class", "/sys/class", options);
    fs::copy(TreeDirectory(tree) / "devices", "/sys/devices", options);
}

void WriteAttribute(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::trunc);
    out << text << '\n';
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Renumber(const std::map<int, int> &numbers) {
    const fs::path hwmon = "/sys/class/hwmon";
    for (const auto &[from, to] : numbers) {
        const fs::path link = hwmon / ("hwmon" + std::to_string(from));
        const fs::path target = fs::read_symlink(link);
        const fs::path real = fs::canonical(link);
        const std::string name = "hwmon" + std::to_string(to);
        fs::rename(real, real.parent_path() / name);
        fs::remove(link);
        fs::create_directory_symlink(target.parent_path() / name, hwmon / name);
    }
}

}  // namespace kerneltest
