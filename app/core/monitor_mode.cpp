#include "monitor_mode.h"

#include <algorithm>

#include "sim/kernel_inputs.h"

namespace corvmon {

bool IsFamilyChip(const std::string &driver) { return sim::FindFamilyChip(driver) != nullptr; }

MonitorMode ChooseMonitorMode(const MachineSurvey &survey) {
    if (survey.boardChosen) return MonitorMode::Panel;
    if (survey.drivers.empty()) return MonitorMode::Simulated;
    if (std::any_of(survey.drivers.begin(), survey.drivers.end(), IsFamilyChip)) return MonitorMode::Panel;
    return MonitorMode::Sensors;
}

}  // namespace corvmon
