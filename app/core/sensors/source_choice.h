// Which source a program reads, and the words that tell the user.
//
// Where libsensors finds any sensor, the programs read the kernel. The
// chain of the sensor interface library (the simulated board, or the
// board a profile describes) is read only when the user chose it
// (CORVANE_BOARD, a program's own option such as corvsense --simulated) or
// when the machine has no hardware sensor at all; its readings are then
// invented, and every output says so first.
//
// Plain C++20.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane::sensors {

enum class SourceKind : std::uint8_t { Kernel, Board };

inline constexpr const char *kNoSensors = "no hardware sensors on this machine";

struct SourceChoice {
    SourceKind kind = SourceKind::Kernel;
    // How the user chose the board ("CORVANE_BOARD=/path", "--simulated");
    // empty when nobody did.
    std::string chosenBy;
    // The machine has no hardware sensor: the board is read because there
    // is nothing else.
    bool noSensors = false;
};

// `boardVariable`: the value of CORVANE_BOARD (empty: unset or empty);
// `option`: the program's option that chose the board, empty when not
// given; `kernelHasSensors`: asked only when neither chose the board (it
// may open the kernel source and keep it for the caller).
SourceChoice ChooseSource(std::string_view boardVariable, std::string_view option,
                          const std::function<bool()> &kernelHasSensors);

// The words a user cannot miss, for the first line of a table, the JSON
// and the exporter's corvane_source_info. `origin` and `summary` are the
// source's (Source::Origin, Source::Summary):
//   "the kernel's sensors (libsensors)"
//   "SIMULATED board, chosen by --simulated: simulated W83782D (built-in board)"
//   "SIMULATED board: no hardware sensors on this machine; the readings are invented"
//   "the board's chain, chosen by CORVANE_BOARD=/etc/b.profile: kernel sensors: w83782d-isa-0290"
std::string SourceLine(const SourceChoice &choice, std::string_view origin, std::string_view summary);

// Whether the readings are the simulated board's (invented).
inline bool IsSimulated(std::string_view origin) { return origin == "simulated"; }

}  // namespace corvane::sensors
