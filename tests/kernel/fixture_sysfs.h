// Fixture sensor trees for the real libsensors: a private mount namespace
// whose /sys/class and /sys/devices are empty tmpfs mounts, filled from a
// tree under tests/kernel/trees/ laid out as the kernel publishes it.
// libsensors only reads /sys/class/hwmon and checks that /sys is sysfs, so
// it reads the fixture as it would read the machine; nothing outside this
// process (and the programs it starts) sees the change.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kerneltest {

// Enters the namespace and mounts the empty directories. Call it before the
// process starts any thread. Empty on success, otherwise why it cannot be
// done here (not root, namespaces not permitted), for a test to skip with.
std::string EnterFixtureSysfs();

// Replaces what /sys/class and /sys/devices hold with the tree's class/ and
// devices/ (an empty name leaves both empty).
void InstallTree(const std::string &tree);

// The tree's directory in the source tree.
std::filesystem::path TreeDirectory(const std::string &tree);

// Writes one attribute file (a path below /sys).
void WriteAttribute(const std::filesystem::path &path, const std::string &text);

// Gives hwmonN the number M for each pair: the directory below the device
// and the class link both, as the kernel does when drivers load in
// another order.
void Renumber(const std::map<int, int> &numbers);

}  // namespace kerneltest
