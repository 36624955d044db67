#include "format_csv.h"

#include <array>

namespace corvsense {

namespace {

corvmon::TemperatureUnit UnitOf(TemperatureScale scale) {
    return scale == TemperatureScale::Celsius ? corvmon::TemperatureUnit::Celsius
                                              : corvmon::TemperatureUnit::Fahrenheit;
}

}  // namespace

std::string CsvHeader(TemperatureScale scale) { return corvmon::CsvHeader(UnitOf(scale)); }

corvmon::ReadingValues CsvValues(const Snapshot &s) {
    corvmon::ReadingValues values;
    values.fill(corvmon::kGap);
    std::array<bool, 2> processor{false, false};
    // The columns in order: the processors' core voltages come first, so
    // each processor's presence is known before its temperature and fan.
    for (int c = 0; c < corvmon::kReadingColumnCount; ++c) {
        const catalog::InputRow &input = catalog::Of(catalog::InputOfColumn(c));
        float &value = values[static_cast<std::size_t>(c)];
        // A processor's temperature and fan count only while it is present.
        const bool present = input.processor < 0 || processor[static_cast<std::size_t>(input.processor)];
        switch (input.kind) {
        case catalog::Kind::Voltage:
            if (const VoltageReading *v = Find(s.voltages, input.id); v && v->present) {
                value = v->volts;
                if (input.processor >= 0) processor[static_cast<std::size_t>(input.processor)] = true;
            }
            break;
        case catalog::Kind::Temperature:
            if (const TemperatureReading *t = Find(s.temperatures, input.id); t && present)
                value = t->reading.celsius;
            break;
        case catalog::Kind::Fan:
            if (const FanReading *f = Find(s.fans, input.id); f && present && f->rpm > 0)
                value = static_cast<float>(f->rpm);
            break;
        case catalog::Kind::Intrusion: break;
        }
    }
    return values;
}

std::string FormatCsvLine(const Snapshot &snapshot, TemperatureScale scale) {
    return corvmon::CsvLine(corvmon::ToLocalTime(snapshot.time), CsvValues(snapshot), UnitOf(scale));
}

}  // namespace corvsense
