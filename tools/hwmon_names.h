// The names node_exporter's hwmon collector gives a chip and its sensors,
// for a snapshot's channels: the `chip` label it forms from the sysfs
// directory the kernel publishes the chip in, and the `sensor` label, the
// attribute's prefix (in3, temp2, fan1, intrusion0).
//
// The simulated board and the real-ports route read a W83781D/W83782D at
// ISA port 0x290, which the kernel's w83781d driver publishes as the
// platform device w83781d.656 with in0..in8, temp1..temp3 and fan1..fan3:
// the names node_exporter shows for that chip (which keeps its chassis
// latch in the alarm word, not in an intrusion sensor). The kernel source
// names the sensor and the sysfs directory of every board input in its
// description.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot.h"

namespace corvsense {

// node_exporter's cleaning of a name into a label value: lower case, every
// character outside [a-z0-9:_] replaced by '_', leading and trailing '_'
// removed.
std::string CleanMetricName(std::string_view name);

// The hwmon class directory (/sys/class/hwmon/hwmonN or the directory it
// links to) of a chip libsensors reads from `directory`: that directory
// itself when it is one, else the hwmon/hwmonN directory inside a device
// directory (drivers that keep their attributes on the device). Empty when
// there is none.
std::string HwmonClassDirectory(const std::string &directory);

// The `chip` label node_exporter gives the hwmon class directory `hwmonDir`:
// "<type>_<device>" of the device it links to (platform_w83781d_656), else
// its name file, else the directory's own name (hwmon0), each cleaned.
std::string HwmonChipLabel(const std::string &hwmonDir);

// node_hwmon_chip_names' chip_name: the cleaned name file of `hwmonDir`
// itself; empty when it has none (node_exporter then leaves it out).
std::string HwmonChipName(const std::string &hwmonDir);

struct SensorName {
    std::string chip;    // node_exporter's chip label
    std::string sensor;  // in0, temp2, fan1, intrusion0
    std::string label;   // the node_hwmon_sensor_label; empty for none
};

struct ChipName {
    std::string chip;
    std::string name;  // chip_name
};

// The names of a snapshot's channels, by their index in the snapshot's
// lists; nullopt for a channel no sensor feeds (a board input the kernel
// source leaves unconnected). Both processors' core voltages are in0 of the
// same chip, seen through the board's processor switch.
struct ChannelNames {
    std::vector<std::optional<SensorName>> voltages, temperatures, fans;
    std::optional<SensorName> intrusion;  // the chip's chassis-intrusion sensor, if it has one
    std::vector<ChipName> chips;          // the chips with a name to annotate
};

ChannelNames NameChannels(const Snapshot &snapshot);

}  // namespace corvsense
