#include "hwmon_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "catalog/inputs.h"
#include "platform/file.h"

namespace corvsense {

namespace fs = std::filesystem;

namespace {

// The chip the simulated board and the real-ports route read, as node_exporter
// names it under the kernel's w83781d driver (ISA port 0x290 = 656).
constexpr const char *kBoardChip = "platform_w83781d_656";

// Each channel of a snapshot is a board input: the kernel source names it
// by the input's key; the board's chip publishes it as the input's feature
// of the w83781d driver (catalog/inputs.h).

std::string FileLine(const fs::path &path) {
    std::string text;
    if (!platform::ReadSmallFile(path.string(), 4096, &text, nullptr)) return {};
    // node_exporter trims line feeds only.
    const auto first = text.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

bool IsHwmonName(const std::string &name) {
    return name.size() > 5 && name.rfind("hwmon", 0) == 0 &&
           std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names every channel of one kind the board's way.
template <typename Readings>
std::vector<std::optional<SensorName>> BoardNames(const Readings &readings) {
    std::vector<std::optional<SensorName>> names;
    for (const auto &reading : readings) {
        const catalog::InputRow &input = catalog::Of(reading.input);
        if (input.hwmonFeature != nullptr) {
            names.push_back(SensorName{kBoardChip, input.hwmonFeature, NameOf(reading.input)});
        } else {
            names.emplace_back();
        }
    }
    return names;
}

// The kernel source's names: each board input's "<chip>/<feature>".
class KernelNames {
public:
    explicit KernelNames(const genport::SourceDescription &source) : source_(source) {}

    std::optional<SensorName> For(catalog::Input input) {
        for (const genport::DescribedInput &described : source_.inputs) {
            if (described.key != catalog::Of(input).key || described.feature.empty()) continue;
            const auto slash = described.feature.rfind('/');
            if (slash == std::string::npos) return std::nullopt;
            const std::string chip = described.feature.substr(0, slash);
            SensorName name{ChipLabel(chip), described.feature.substr(slash + 1), {}};
            // libsensors labels a sensor without a label by its own name.
            if (described.label != name.sensor) name.label = described.label;
            return name;
        }
        return std::nullopt;
    }

    template <typename Readings>
    std::vector<std::optional<SensorName>> All(const Readings &readings) {
        std::vector<std::optional<SensorName>> names;
        for (const auto &reading : readings) names.push_back(For(reading.input));
        return names;
    }

    std::vector<ChipName> Chips() const { return chips_; }

private:
    // The label of a libsensors chip, from the directory it is read from;
    // a chip without one (not expected) is named by its libsensors name.
    std::string ChipLabel(const std::string &chip) {
        for (const genport::ChipDirectory &entry : source_.directories) {
            if (entry.chip != chip) continue;
            const std::string hwmon = HwmonClassDirectory(entry.directory);
            if (hwmon.empty()) break;
            const std::string label = HwmonChipLabel(hwmon);
            const std::string name = HwmonChipName(hwmon);
            const bool known = std::any_of(chips_.begin(), chips_.end(),
                                           [&](const ChipName &c) { return c.chip == label; });
            if (!name.empty() && !known) chips_.push_back({label, name});
            return label;
        }
        return CleanMetricName(chip);
    }

    const genport::SourceDescription &source_;
    std::vector<ChipName> chips_;
};

}  // namespace

std::string CleanMetricName(std::string_view name) {
    std::string text;
    for (const char c : name) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ||
                          lower == ':' || lower == '_';
        text += kept ? lower : '_';
    }
    const auto first = text.find_first_not_of('_');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of('_') - first + 1);
}

std::string HwmonClassDirectory(const std::string &directory) {
    std::error_code error;
    const fs::path dir(directory);
    if (IsHwmonName(dir.filename().string()) && fs::is_directory(dir, error)) return directory;
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir / "hwmon", error)) {
        if (IsHwmonName(entry.path().filename().string())) found.push_back(entry.path());
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return found.front().string();
}

std::string HwmonChipLabel(const std::string &hwmonDir) {
    std::error_code error;
    const fs::path device = fs::canonical(fs::path(hwmonDir) / "device", error);
    if (!error) {
        const std::string name = CleanMetricName(device.filename().string());
        const std::string type = CleanMetricName(device.parent_path().filename().string());
        if (!type.empty() && !name.empty()) return type + "_" + name;
        if (!name.empty()) return name;
    }
    const std::string name = CleanMetricName(FileLine(fs::path(hwmonDir) / "name"));
    if (!name.empty()) return name;
    const fs::path real = fs::canonical(hwmonDir, error);
    return CleanMetricName((error ? fs::path(hwmonDir) : real).filename().string());
}

std::string HwmonChipName(const std::string &hwmonDir) {
    return CleanMetricName(FileLine(fs::path(hwmonDir) / "name"));
}

ChannelNames NameChannels(const Snapshot &snapshot) {
    ChannelNames names;
    if (snapshot.source && snapshot.source->source == "kernel") {
        KernelNames kernel(*snapshot.source);
        names.voltages = kernel.All(snapshot.voltages);
        names.temperatures = kernel.All(snapshot.temperatures);
        names.fans = kernel.All(snapshot.fans);
        // A chip of the family keeps the latch in its alarm word, not in a
        // sensor of its own.
        names.intrusion = kernel.For(catalog::Input::Chassis);
        if (names.intrusion && names.intrusion->sensor.rfind("intrusion", 0) != 0)
            names.intrusion.reset();
        names.chips = kernel.Chips();
        return names;
    }
    names.voltages = BoardNames(snapshot.voltages);
    names.temperatures = BoardNames(snapshot.temperatures);
    names.fans = BoardNames(snapshot.fans);
    names.chips.push_back(
        {kBoardChip, snapshot.chip.chipId == catalog::chip::kW83782dId ? "w83782d" : "w83781d"});
    return names;
}

}  // namespace corvsense
