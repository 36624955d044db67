// A sensor source the window tests script: the chips and readings of the
// next reading, set by the test (no kernel needed).
#pragma once

#include <string>
#include <vector>

#include "source.h"

namespace paneltest {

class ScriptedSensors final : public corvane::sensors::Source {
public:
    std::string_view Origin() const override { return "kernel"; }
    corvane::sensors::Reading Read() override {
        ++reads;
        return next;
    }

    // A chip of `driver` with sensors of the given features and values.
    void AddChip(const std::string &key, const std::string &driver, const std::vector<std::pair<std::string, double>> &sensors) {
        next.chips.push_back({key, driver + "-isa-0000", driver, "ISA adapter", "/sys/class/hwmon/hwmon" +
                                                                                  std::to_string(next.chips.size())});
        for (const auto &[feature, value] : sensors) {
            corvane::sensors::SensorSample s;
            s.chip = next.chips.size() - 1;
            s.feature = feature;
            s.kind = *corvane::sensors::KindOfFeature(feature);
            s.label = feature;
            s.value = value;
            next.sensors.push_back(s);
        }
    }

    corvane::sensors::Reading next;
    int reads = 0;
};

}  // namespace paneltest
