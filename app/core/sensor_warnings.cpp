#include "sensor_warnings.h"

#include <algorithm>
#include <set>

namespace corvmon {

using corvane::sensors::State;

bool SensorWarningList::Listed(const std::string &key) const {
    return std::any_of(items_.begin(), items_.end(), [&](const SensorWarning &w) { return w.key == key; });
}

bool SensorWarningList::Update(const std::vector<corvane::sensors::Sensor> &sensors, const TextOf &textOf) {
    std::set<std::string> warning;
    for (const auto &sensor : sensors) {
        if (!sensor.hidden && sensor.state == State::Warning) warning.insert(sensor.key);
    }
    const std::size_t before = items_.size();
    std::erase_if(items_, [&](const SensorWarning &w) { return !warning.count(w.key); });
    bool changed = items_.size() != before;
    for (const auto &sensor : sensors) {
        if (!warning.count(sensor.key) || Listed(sensor.key)) continue;
        items_.push_back({sensor.key, textOf(sensor)});
        changed = true;
    }
    return changed;
}

}  // namespace corvmon
