// The stable name of a chip: node_exporter's hwmon `chip` label, formed
// from the device the chip's hwmon directory belongs to, so it survives the
// renumbering of hwmonN at every boot and stays apart from another chip of
// the same driver. Dashboards and rules written for node_exporter name the
// same chips the same way.
//
// Plain strings only: the source resolves the paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::sensors {

// node_exporter's cleaning of a name into a label value: lower case, every
// character outside [a-z0-9:_] replaced by '_', leading and trailing '_'
// removed.
std::string CleanLabelValue(std::string_view name);

// The key of a chip whose hwmon directory's `device` link resolves to the
// absolute `devicePath`: "<parent>_<device>" of its last two path elements,
// cleaned ("/sys/devices/platform/coretemp.0" gives
// "platform_coretemp_0", ".../0000:00:01.2/0000:01:00.0" gives
// "0000:00:01_2_0000:01:00_0"), the device's alone when the parent cleans
// to nothing; empty when neither gives a name.
std::string ChipKeyFromDevice(std::string_view devicePath);

// The key of a chip without a device: its `name` file cleaned, else the
// name of its hwmon directory ("hwmon3") cleaned.
std::string ChipKeyFromName(std::string_view name, std::string_view hwmonDirectory);

// Chips of one reading that came out with the same key (two hwmon
// directories of one device) are told apart: each is given
// "_<its cleaned driver name>" and, where that is still shared,
// "_<n>" in the order given (2, 3, ...). `keys` and `drivers` are parallel.
void DistinguishChipKeys(std::vector<std::string> &keys, const std::vector<std::string> &drivers);

}  // namespace corvane::sensors
