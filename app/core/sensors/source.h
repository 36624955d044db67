// Where the sensor set's readings come from: one small interface.
//
// A source reads every sensor it has once per call and says, for each, what
// it read (or why it could not, or that the chip did not answer in time).
// Sources: the kernel (libsensors, kernel_source.h) and the chain of the
// sensor interface library (board_source.h), which publishes the simulated
// or specified board's inputs under the names the kernel's w83781d driver
// gives them (chip "platform_w83781d_656", features in0..in8, fan1..fan3,
// temp1..temp3).
//
// Plain C++20 standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sensor.h"

namespace corvane::sensors {

// One chip as a source finds it.
struct ChipInfo {
    std::string key;        // the stable key (chip_key.h): "platform_coretemp_0"
    std::string name;       // libsensors' name: "coretemp-isa-0000"
    std::string driver;     // the chip's own name (its `name` file): "coretemp"
    std::string adapter;    // "ISA adapter", "PCI adapter", "Virtual device"
    std::string directory;  // where it is read now: "/sys/class/hwmon/hwmon1"
    // The `name` file of its hwmon class directory itself (node_exporter's
    // chip_name); empty where there is none (a driver that keeps its files
    // on the device).
    std::string hwmonName = {};
    bool operator==(const ChipInfo &) const = default;
};

enum class ReadStatus : std::uint8_t {
    Read,    // `value` holds the reading
    Failed,  // the read failed; `failure` says why
    Late,    // the chip did not answer within the source's bound this time
};

// One sensor in one reading.
struct SensorSample {
    std::size_t chip = 0;  // index into Reading::chips
    std::string feature;   // "temp2"
    Kind kind = Kind::Temperature;
    std::string label;     // libsensors' label (sensors.conf's `label` applied)
    std::string inputFile; // the file the value is read from: "temp2_input", "power1_average"
    ReadStatus status = ReadStatus::Read;
    double value = 0;      // sensors.conf's `compute` applied
    std::string failure;
    KernelLimits limits;   // as reported, not cleaned
    unsigned alarms = 0;       // AlarmFlag bits
    unsigned alarmsKnown = 0;  // the AlarmFlag bits the chip reports at all (has files for)
};

struct Reading {
    std::vector<ChipInfo> chips;        // every chip present now
    std::vector<SensorSample> sensors;
    // What changed in the source since its last reading, each said once: a
    // configuration error, a chip that appeared, vanished or was late, a
    // sensor that cannot be read or is read again. One line each, naming
    // the chip or file.
    std::vector<std::string> messages;
    // Why the reading failed as a whole (the chain's chip was busy, its
    // library reported a failed call); empty when it did not. A failed
    // reading holds nothing: every sensor keeps its last value and state.
    std::string failure;
};

class Source {
public:
    virtual ~Source() = default;
    // One word for what is read, for every output: "kernel", "simulated".
    virtual std::string_view Origin() const = 0;
    // One line saying what is read, for a header: "the kernel's sensors
    // (libsensors)", "simulated W83782D (board profile x.profile)".
    virtual std::string Summary() const { return std::string(Origin()); }
    // Reads every sensor once. Returns within the source's own bound even
    // when a chip hangs. Called from one thread at a time.
    virtual Reading Read() = 0;
};

}  // namespace corvane::sensors
