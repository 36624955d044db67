// What the loaded driver image reads, from its optional GenPortDescribe
// entry (genport/describe.h), for the programs that show it to the user:
// the simulated board, or the kernel's sensors with the chip and the sensor
// that feeds each board input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace genport {

struct DescribedInput {
    std::string key;      // board input: cpu0.vcore, p5, temp.cpu, fan.cha, chassis, ...
    std::string feature;  // "<chip>/<feature>", empty when no sensor feeds it
    std::string label;
    std::string note;
};

// A kernel chip and the sysfs directory it is read from.
struct ChipDirectory {
    std::string chip;       // libsensors' name, e.g. "w83782d-isa-0290"
    std::string directory;  // e.g. "/sys/devices/platform/w83781d.656"
};

struct SourceDescription {
    std::string source;  // "simulated" or "kernel"
    std::string mode;    // kernel: "chip" (register for register) or "labels"
    std::string chip;
    std::vector<DescribedInput> inputs;
    std::vector<ChipDirectory> directories;  // kernel
    // Requests the image could not serve since it started; a rise means the
    // readings taken meanwhile are not the chip's.
    std::uint64_t failedRequests = 0;
};

SourceDescription ParseSourceDescription(std::string_view text);

// The description of <directory>/GenPort.sys as this process has it loaded
// (the chip module loads it when the device is opened), looked up without
// loading anything. nullopt when it is not loaded or describes nothing.
std::optional<SourceDescription> DescribeLoadedImage(const std::string &directory);

// Why the source could not read this input when it was described (the
// kernel source's note "not read: ..."), in words; nullopt when it could.
std::optional<std::string> InputProblem(const DescribedInput &input);

// Why the readings taken since the description's count of refused requests
// was `failedBefore` are not the chip's: the device refused requests, or the
// kernel source could not read a sensor it reads. nullopt when they are.
std::optional<std::string> ReadingProblem(const SourceDescription &description,
                                          std::uint64_t failedBefore);

// One line for a caption, status bar or header, e.g.
// "kernel sensors: w83782d-isa-0290" or "simulated W83782D (built-in board)".
std::string SourceSummary(const SourceDescription &description);

// A short form for a status bar: "simulated board", or "kernel: <chip>"
// with "+N" for N more chips.
std::string SourceBrief(const SourceDescription &description);

// corvsense's table section: one line per board input with the sensor that
// feeds it, after an empty line and a heading; empty without inputs.
std::string SourceInputs(const SourceDescription &description);

// corvsense's JSON member: "source":{"kind":..,"mode":..,"chip":..,"inputs":[..]}
std::string SourceJson(const SourceDescription &description);

}  // namespace genport
