// The kernel source: every chip and feature libsensors finds, read
// straight through libsensors (sensors.conf's labels, compute lines and
// ignore lines applied, as `sensors` shows them).
//
// Each reading reads every chip at once on reader threads and waits for
// each chip at most `chipBound`: a chip that does not answer in time (a
// sleeping disk, a slow I2C bus, a hung driver) is late, its sensors keep
// their last values, and no new read of it starts until its read returns;
// the other chips are read as usual. A chip that vanishes is absent from
// the reading; /sys/class/hwmon is looked at before every reading, and
// libsensors scans the chips again (once no read hangs) when it changed,
// so a chip that comes back under another hwmonN is found again. Limits
// are read less often than inputs and alarms (KernelOptions::limitsEvery).
//
// libsensors keeps one global state per copy of the library. This source
// carries a copy of its own (Debian's static libsensors, linked into this
// file's object with every libsensors symbol made local), so the driver
// image's kernel source, which calls sensors_init and sensors_cleanup of
// the shared libsensors.so.5 in the same process, never touches this
// state, nor this source the image's. One KernelSource per process.
//
// Linux only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/result.h"
#include "source.h"

namespace corvane::sensors {

struct KernelOptions {
    // The sensors configuration libsensors reads; none: its own files
    // (/etc/sensors3.conf, /etc/sensors.d/*); empty: no configuration at
    // all (no labels, compute or ignore lines but the drivers' own).
    std::optional<std::string> configFile;
    // How long a reading waits for one chip.
    std::chrono::milliseconds chipBound{250};
    // Inputs, alarm and fault flags are read at every reading. The limits
    // (min, max, lcrit, crit and the hysteresis), which change rarely, are
    // read at a chip's first reading, at every `limitsEvery`-th reading of
    // it and at its first reading once `limitsAge` passed since they were
    // last read; between those a reading reports the limits last read. A
    // sensor whose input or one of whose limits failed reads its limits
    // again at the first reading its input answers. A changed limit
    // therefore shows within `limitsEvery` readings and at the first
    // reading `limitsAge` after the change at the latest (10 readings and
    // 10 s: at corvmon's and the exporter's interval of 1 s, within 10 s;
    // read every 15 s, at every reading). 1 reads them at every reading.
    int limitsEvery = 10;
    std::chrono::milliseconds limitsAge{10000};
    // For a program that reads once and ends: a reader ends with its job
    // (while the program goes on to print) instead of waiting for the
    // next, so the end of the source finds it gone. Another reading starts
    // a reader again.
    bool readOnce = false;
};

class KernelSource final : public Source {
public:
    // Opens libsensors. Fails when it cannot read the kernel's sensors at
    // all, when the configuration file cannot be read, or while another
    // KernelSource of this process (or a read of one that hangs) is still
    // there. A configuration libsensors refuses is said in the first
    // reading's messages, naming the file, and the chips are read without
    // it.
    static Result<std::unique_ptr<KernelSource>> Open(const KernelOptions &options);
    ~KernelSource() override;

    std::string_view Origin() const override { return "kernel"; }
    std::string Summary() const override { return "the kernel's sensors (libsensors)"; }
    Reading Read() override;

    // The subfeature files the readings read, by libsensors' chip name and
    // the file's name ("coretemp-isa-0000", "temp1_input"), and whether it
    // is a limit (read only at the readings that read the limits): what a
    // floor measurement of the same reads needs.
    struct ReadItem {
        std::string chip, file;
        bool limit = false;
    };
    std::vector<ReadItem> ReadItems() const;

    struct Impl;

private:
    explicit KernelSource(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::sensors
