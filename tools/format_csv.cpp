#include "format_csv.h"

#include <array>

namespace corvsense {

namespace {

// The reader's name of the channel each column's panel row reads: the
// processors' core voltages, the system voltages (the panel's "1.5V" is
// the chip's Vinr0 input), the processors' temperatures (CPU and THR
// sensors) and fans (CPU and CHA).
constexpr std::array<const char *, corvmon::kReadingColumnCount> kChannels{
    "CPU1 VCore", "CPU2 VCore", "+3.3V", "+5V", "+12V", "-12V", "Vinr0", "CPU", "THR", "CPU", "CHA"};

corvmon::TemperatureUnit UnitOf(TemperatureScale scale) {
    return scale == TemperatureScale::Celsius ? corvmon::TemperatureUnit::Celsius
                                              : corvmon::TemperatureUnit::Fahrenheit;
}

template <typename Reading>
const Reading *Named(const std::vector<Reading> &readings, const char *name) {
    for (const Reading &reading : readings)
        if (reading.name == name) return &reading;
    return nullptr;
}

}  // namespace

std::string CsvHeader(TemperatureScale scale) { return corvmon::CsvHeader(UnitOf(scale)); }

corvmon::ReadingValues CsvValues(const Snapshot &s) {
    corvmon::ReadingValues values;
    values.fill(corvmon::kGap);
    std::array<bool, 2> processor{false, false};
    for (int c = 0; c < corvmon::kReadingColumnCount; ++c) {
        const corvmon::ReadingColumn &column = corvmon::kReadingColumns[static_cast<std::size_t>(c)];
        const char *name = kChannels[static_cast<std::size_t>(c)];
        float &value = values[static_cast<std::size_t>(c)];
        // A processor's temperature and fan count only while it is present.
        const bool present = column.kind == corvmon::ColumnKind::Voltage || processor[static_cast<std::size_t>(column.index)];
        switch (column.kind) {
        case corvmon::ColumnKind::Voltage:
            if (const VoltageReading *v = Named(s.voltages, name); v && v->present) {
                value = v->volts;
                if (column.index < 2) processor[static_cast<std::size_t>(column.index)] = true;
            }
            break;
        case corvmon::ColumnKind::Temperature:
            if (const TemperatureReading *t = Named(s.temperatures, name); t && present) value = t->reading.celsius;
            break;
        case corvmon::ColumnKind::Fan:
            if (const FanReading *f = Named(s.fans, name); f && present && f->rpm > 0) value = static_cast<float>(f->rpm);
            break;
        }
    }
    return values;
}

std::string FormatCsvLine(const Snapshot &snapshot, TemperatureScale scale) {
    return corvmon::CsvLine(corvmon::ToLocalTime(snapshot.time), CsvValues(snapshot), UnitOf(scale));
}

}  // namespace corvsense
