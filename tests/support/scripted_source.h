// A sensor-set source the test scripts: each Read hands out `next` (its
// messages once), so outputs and rules are tested on made-up readings.
#pragma once

#include <string>
#include <utility>

#include "source.h"

namespace testsupport {

class ScriptedSource : public corvane::sensors::Source {
public:
    explicit ScriptedSource(std::string origin = "kernel", std::string summary = "scripted sensors")
        : origin_(std::move(origin)), summary_(std::move(summary)) {}
    std::string_view Origin() const override { return origin_; }
    std::string Summary() const override { return summary_; }
    corvane::sensors::Reading Read() override {
        ++reads;
        corvane::sensors::Reading out = next;
        next.messages.clear();
        return out;
    }

    corvane::sensors::Reading next;
    int reads = 0;

private:
    std::string origin_, summary_;
};

// One sample of chip `chip`: its kind from the feature's name.
inline corvane::sensors::SensorSample Sample(std::size_t chip, const std::string &feature, double value,
                                             corvane::sensors::KernelLimits limits = {},
                                             std::string label = {}) {
    corvane::sensors::SensorSample s;
    s.chip = chip;
    s.feature = feature;
    s.kind = *corvane::sensors::KindOfFeature(feature);
    s.label = label.empty() ? feature : std::move(label);
    s.inputFile = feature + "_input";
    s.value = value;
    s.limits = limits;
    return s;
}

}  // namespace testsupport
