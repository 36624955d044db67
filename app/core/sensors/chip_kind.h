// What kind of part a chip is, by its driver: the headings a user reads
// ("nct6798 — mainboard", "NVMe drive", "AMD GPU") instead of libsensors'
// chip names ("nct6798-isa-0290", "nvme-pci-0100").
//
// Plain C++20 standard library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source.h"

namespace corvane::sensors {

// The kind of part a driver reads: "mainboard", "processor", "NVMe drive",
// "AMD GPU", ...; empty for a driver the table does not know.
std::string_view ChipKindOf(std::string_view driver);

// The chip's heading: "<driver> — <kind>" where the driver's name tells
// which chip it is ("nct6798 — mainboard"), the kind alone where the
// driver only names the kind of part ("NVMe drive", "AMD GPU"), the
// driver alone where the kind is not known. UTF-8.
std::string ChipHeading(const ChipInfo &chip);

// The headings of several chips, parallel to `chips`: chips whose headings
// would read the same (two disks of one driver) are told apart by
// libsensors' chip name in parentheses.
std::vector<std::string> ChipHeadings(const std::vector<ChipInfo> &chips);

}  // namespace corvane::sensors
