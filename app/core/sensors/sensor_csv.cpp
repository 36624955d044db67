#include "sensor_csv.h"

namespace corvane::sensors {

std::vector<std::string> CsvColumns(const SensorSet &set, const std::vector<std::string> &picked) {
    if (!picked.empty()) return picked;
    std::vector<std::string> columns;
    for (const Sensor &sensor : set.sensors()) {
        if (!sensor.hidden) columns.push_back(sensor.key);
    }
    return columns;
}

std::string CsvHeader(const std::vector<std::string> &columns) {
    std::string text = "time";
    for (const std::string &key : columns) text.append(",").append(key);
    return text + "\n";
}

std::string CsvLine(std::string_view time, const std::vector<std::string> &columns,
                    const SensorSet &set, bool fahrenheit) {
    std::string text(time);
    for (const std::string &key : columns) {
        text += ',';
        const Sensor *sensor = set.Find(key);
        if (sensor == nullptr || !sensor->value || sensor->late) continue;
        const double value = fahrenheit ? InFahrenheit(sensor->kind, *sensor->value) : *sensor->value;
        text += ReadingText(value);
    }
    return text + "\n";
}

}  // namespace corvane::sensors
