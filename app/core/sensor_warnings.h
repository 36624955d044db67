// The sensor set's warnings as the Sensors window lists them, without the
// window: every shown sensor whose judgement is "warning", in the order
// the warnings were raised, each with the text it was raised with.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sensor_set.h"

namespace corvmon {

struct SensorWarning {
    std::string key;
    std::string text;
};

class SensorWarningList {
public:
    using TextOf = std::function<std::string(const corvane::sensors::Sensor &)>;

    // After a reading of the set: a sensor that warns and is not hidden is
    // listed (at the end, with TextOf's text), one that no longer does
    // leaves. True when the list changed.
    bool Update(const std::vector<corvane::sensors::Sensor> &sensors, const TextOf &textOf);

    const std::vector<SensorWarning> &Items() const { return items_; }
    std::size_t Count() const { return items_.size(); }
    bool Listed(const std::string &key) const;

private:
    std::vector<SensorWarning> items_;
};

}  // namespace corvmon
