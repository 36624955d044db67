#include "chip_key.h"

#include <map>

namespace corvane::sensors {

std::string CleanLabelValue(std::string_view name) {
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char raw : name) {
        char c = raw;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_';
        cleaned.push_back(keep ? c : '_');
    }
    const auto first = cleaned.find_first_not_of('_');
    if (first == std::string::npos) return {};
    return cleaned.substr(first, cleaned.find_last_not_of('_') - first + 1);
}

namespace {

// The last element of a path and what stands before it, as Go's
// filepath.Split and a trim of the trailing slashes take them.
std::string_view LastElement(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Parent(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    return parent;
}

}  // namespace

std::string ChipKeyFromDevice(std::string_view devicePath) {
    const std::string device = CleanLabelValue(LastElement(devicePath));
    const std::string type = CleanLabelValue(LastElement(Parent(devicePath)));
    if (!type.empty() && !device.empty()) return type + "_" + device;
    return device;
}

std::string ChipKeyFromName(std::string_view name, std::string_view hwmonDirectory) {
    // The name file's line feeds are trimmed before cleaning.
    while (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    while (!name.empty() && name.front() == '\n') name.remove_prefix(1);
    std::string key = CleanLabelValue(name);
    if (key.empty()) key = CleanLabelValue(LastElement(hwmonDirectory));
    return key;
}

void DistinguishChipKeys(std::vector<std::string> &keys, const std::vector<std::string> &drivers) {
    std::map<std::string, int> uses;
    for (const std::string &key : keys) ++uses[key];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (uses[keys[i]] < 2) continue;
        const std::string driver = i < drivers.size() ? CleanLabelValue(drivers[i]) : std::string();
        keys[i] += "_" + (driver.empty() ? std::string("chip") : driver);
    }
    std::map<std::string, int> seen;
    for (std::string &key : keys) {
        const int n = ++seen[key];
        if (n > 1) key += "_" + std::to_string(n);
    }
}

}  // namespace corvane::sensors
