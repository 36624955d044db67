#include "chip_kind.h"

#include <map>

namespace corvane::sensors {

namespace {

struct DriverKind {
    std::string_view prefix;  // the driver's name, or how its names begin
    std::string_view kind;
    bool namesChip;           // the driver's name tells which chip it is
};

// First match wins: longer prefixes before shorter ones that share them.
constexpr DriverKind kDrivers[] = {
    // Super-I/O and other mainboard monitoring chips.
    {"nct6", "mainboard", true},      {"nct7", "mainboard", true},     {"it8", "mainboard", true},
    {"w83", "mainboard", true},       {"f71", "mainboard", true},      {"f81", "mainboard", true},
    {"as99127f", "mainboard", true},  {"asus", "mainboard", true},     {"asb100", "mainboard", true},
    {"dme1737", "mainboard", true},   {"sch5", "mainboard", true},     {"gigabyte_wmi", "mainboard", true},
    {"lm78", "mainboard", true},      {"lm85", "mainboard", true},     {"lm87", "mainboard", true},
    {"adt7", "mainboard", true},      {"smsc47", "mainboard", true},
    // Processors and chipsets.
    {"coretemp", "Intel processor", false}, {"k10temp", "AMD processor", false},
    {"k8temp", "AMD processor", false},     {"zenpower", "AMD processor", false},
    {"via_cputemp", "VIA processor", false}, {"fam15h_power", "AMD processor", false},
    {"pch_", "chipset", true},
    // Drives.
    {"nvme", "NVMe drive", false},    {"drivetemp", "disk drive", false},
    // Graphics.
    {"amdgpu", "AMD GPU", false},     {"radeon", "AMD GPU", false},    {"nouveau", "NVIDIA GPU", false},
    {"i915", "Intel GPU", false},     {"xe", "Intel GPU", false},
    // Laptops, batteries, network and memory.
    {"thinkpad", "ThinkPad controller", false}, {"dell_smm", "Dell controller", false},
    {"applesmc", "Apple controller", false},    {"cros_ec", "laptop controller", false},
    {"hp_wmi", "HP controller", false},         {"asus_wmi", "ASUS controller", false},
    {"BAT", "battery", true},         {"ADP", "power adapter", true},  {"AC", "power adapter", true},
    {"iwlwifi", "Wi-Fi card", false}, {"ath1", "Wi-Fi card", false},   {"mt7", "Wi-Fi card", true},
    {"r8169", "network card", false}, {"igb", "network card", false},  {"ixgbe", "network card", false},
    {"jc42", "memory module", false}, {"spd5118", "memory module", false},
    {"acpitz", "ACPI thermal zone", false},
    {"corsairpsu", "power supply", false}, {"nzxt", "cooler", true},   {"corsair", "cooler", true},
};

const DriverKind *Find(std::string_view driver) {
    for (const DriverKind &d : kDrivers) {
        if (driver.substr(0, d.prefix.size()) == d.prefix) return &d;
    }
    return nullptr;
}

}  // namespace

std::string_view ChipKindOf(std::string_view driver) {
    const DriverKind *d = Find(driver);
    return d != nullptr ? d->kind : std::string_view();
}

std::string ChipHeading(const ChipInfo &chip) {
    const std::string driver = !chip.driver.empty() ? chip.driver : chip.name;
    const DriverKind *d = Find(driver);
    if (d == nullptr) return driver.empty() ? chip.key : driver;
    if (!d->namesChip) return std::string(d->kind);
    return driver + " \u2014 " + std::string(d->kind);
}

std::vector<std::string> ChipHeadings(const std::vector<ChipInfo> &chips) {
    std::vector<std::string> headings;
    std::map<std::string, int> uses;
    headings.reserve(chips.size());
    for (const ChipInfo &chip : chips) ++uses[headings.emplace_back(ChipHeading(chip))];
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (uses[headings[i]] < 2) continue;
        const std::string &name = !chips[i].name.empty() ? chips[i].name : chips[i].key;
        headings[i] += " (" + name + ")";
    }
    return headings;
}

}  // namespace corvane::sensors
