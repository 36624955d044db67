// What corvmon shows on this machine, decided once at start-up.
//
//   - The Sensors window over the sensor set (Sensors): where the kernel
//     reports sensors, none of them on a chip of the W83781D family, and
//     the user chose no board (CORVANE_BOARD). The program then never
//     opens the sensor interface library's chain, whose driver image would
//     serve the simulated board there: every reading it shows is the
//     kernel's.
//   - The panel over the sensor interface library (Panel): where the
//     kernel reports a chip of the family, or a board was chosen. The
//     Sensors window then opens from the menus, over the kernel's sensors.
//   - The panel on the simulated board (Simulated): no sensor at all; the
//     status bar says so.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include <string>
#include <vector>

namespace corvmon {

enum class MonitorMode { Sensors, Panel, Simulated };

struct MachineSurvey {
    bool boardChosen = false;          // CORVANE_BOARD names a profile
    std::vector<std::string> drivers;  // the kernel's chips that have at least one sensor, by driver name
};

MonitorMode ChooseMonitorMode(const MachineSurvey &survey);

// Whether the driver's chip is of the W83781D family (the chips the
// sensor interface library's chip module speaks to).
bool IsFamilyChip(const std::string &driver);

}  // namespace corvmon
