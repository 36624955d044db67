// What corvmon shows on this machine, decided once at start-up: the
// programs' one choice of the source (sensors/source_choice.h: the kernel
// wherever it has a sensor, the chain when CORVANE_BOARD chose it or there
// is no sensor at all) and the one rule that is corvmon's own: a machine
// whose kernel reports a chip of the W83781D family keeps the panel.
//
//   - The Sensors window over the sensor set (Sensors): the kernel chosen,
//     none of its chips of the family. The program then never opens the
//     sensor interface library's chain, whose driver image would serve the
//     simulated board there: every reading it shows is the kernel's.
//   - The panel over the sensor interface library (Panel): the board
//     chosen, or the kernel chosen with a chip of the family. The Sensors
//     window then opens from the menus, over the kernel's sensors.
//   - The panel on the simulated board (Simulated): the chain because
//     there is no sensor at all; the status bar says so.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvmon {

enum class MonitorMode { Sensors, Panel, Simulated };

// `boardVariable`: the value of CORVANE_BOARD (empty: unset or empty);
// `kernelDrivers`: the kernel's chips that have at least one sensor, by
// driver name (none where the kernel has no sensor or cannot be read).
MonitorMode ChooseMonitorMode(std::string_view boardVariable, const std::vector<std::string> &kernelDrivers);

// Whether the driver's chip is of the W83781D family (the chips the
// sensor interface library's chip module speaks to).
bool IsFamilyChip(const std::string &driver);

}  // namespace corvmon
