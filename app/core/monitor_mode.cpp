#include "monitor_mode.h"

#include <algorithm>

#include "sim/kernel_inputs.h"
#include "source_choice.h"

namespace corvmon {

bool IsFamilyChip(const std::string &driver) { return sim::FindFamilyChip(driver) != nullptr; }

MonitorMode ChooseMonitorMode(std::string_view boardVariable, const std::vector<std::string> &kernelDrivers) {
    using corvane::sensors::SourceKind;
    const corvane::sensors::SourceChoice choice =
        corvane::sensors::ChooseSource(boardVariable, {}, [&] { return !kernelDrivers.empty(); });
    if (choice.kind == SourceKind::Board) return choice.noSensors ? MonitorMode::Simulated : MonitorMode::Panel;
    // corvmon's own rule: the specified family keeps the specified panel.
    if (std::any_of(kernelDrivers.begin(), kernelDrivers.end(), IsFamilyChip)) return MonitorMode::Panel;
    return MonitorMode::Sensors;
}

}  // namespace corvmon
