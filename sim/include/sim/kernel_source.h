// The kernel source of the board's physical state: the sensors the kernel's
// hardware-monitoring drivers publish, read through libsensors.
//
// A chip of the W83781D family is read register for register (chip mode:
// libsensors without any configuration, so no compute line changes a pin
// voltage); any other chip by the labels libsensors reports, with the
// user's configuration. sensor.<input> profile lines override the mapping
// input by input. Nothing is ever written to the kernel.
//
// libsensors keeps one state per process: at most one KernelSource may be
// open at a time (Open answers why not otherwise).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/result.h"
#include "sim/board.h"
#include "sim/kernel_inputs.h"

namespace sim {

// One board input and the sensor that feeds it.
struct InputSource {
    std::string input;    // the board input's key
    std::string feature;  // "<chip>/<feature>", empty when nothing feeds it
    std::string label;    // the sensor's label as libsensors reports it
    std::string note;     // why it is unconnected, or why it is not read now
};

// A chip read and the sysfs directory libsensors reads it from.
struct ChipDirectory {
    std::string chip;       // "w83782d-isa-0290"
    std::string directory;  // "/sys/devices/platform/w83781d.656"
};

class KernelSource {
public:
    using Sink = std::function<void(const std::string &)>;  // one message line

    ~KernelSource();
    KernelSource(const KernelSource &) = delete;
    KernelSource &operator=(const KernelSource &) = delete;

    // The default without a profile: a source in chip mode when libsensors
    // finds a chip of the family, nullptr otherwise (nothing is reported).
    static std::unique_ptr<KernelSource> OpenFamilyChip(Sink sink);

    // For a profile with source = kernel (`profileName` names it in
    // messages). Problems with single inputs go to the sink and leave those
    // inputs unconnected; the source, or why not when the sensors
    // configuration cannot be read or has errors (libsensors' own message).
    static corvane::Result<std::unique_ptr<KernelSource>> Open(const Profile &profile,
                                                               const std::string &profileName,
                                                               Sink sink);

    // Reads every bound sensor once. An input whose reading fails, or shows
    // a value no sensor of its kind can (PossibleReading), reads as
    // unconnected and its source's note says "not read: ..."; each change of
    // what fails is reported once. Limits that are no number are left out.
    KernelReadings Read();

    bool ChipMode() const;
    std::string Chips() const;  // the chips read, comma-separated
    std::vector<ChipDirectory> Directories() const;  // the same chips, in the same order
    std::vector<InputSource> Sources() const;

private:
    struct State;
    explicit KernelSource(std::unique_ptr<State> state);
    static corvane::Result<std::unique_ptr<KernelSource>> Start(const Profile *profile,
                                                                const std::string &profileName,
                                                                Sink sink);
    std::unique_ptr<State> state_;
};

}  // namespace sim
