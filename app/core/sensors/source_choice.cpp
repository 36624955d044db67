#include "source_choice.h"

namespace corvane::sensors {

SourceChoice ChooseSource(std::string_view boardVariable, std::string_view option,
                          const std::function<bool()> &kernelHasSensors) {
    SourceChoice choice;
    if (!boardVariable.empty()) {
        choice.kind = SourceKind::Board;
        choice.chosenBy = "CORVANE_BOARD=" + std::string(boardVariable);
    } else if (!option.empty()) {
        choice.kind = SourceKind::Board;
        choice.chosenBy = option;
    } else if (!kernelHasSensors || !kernelHasSensors()) {
        choice.kind = SourceKind::Board;
        choice.noSensors = true;
    }
    return choice;
}

std::string SourceLine(const SourceChoice &choice, std::string_view origin, std::string_view summary) {
    if (choice.kind == SourceKind::Kernel) return std::string(summary);
    const bool simulated = IsSimulated(origin);
    std::string line = simulated ? "SIMULATED board" : "the board's chain";
    if (!choice.chosenBy.empty()) {
        line += ", chosen by " + choice.chosenBy;
    } else if (choice.noSensors) {
        line += std::string(": ") + kNoSensors;
        if (simulated) return line + "; the readings are invented";
    }
    if (!summary.empty()) line += ": " + std::string(summary);
    return line;
}

}  // namespace corvane::sensors
