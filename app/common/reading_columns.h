// The readings a history or log line holds, shared by corvmon (its history,
// its CSV log and the history window's export) and by corvsense --csv, so
// both write the same columns in the same units and the same notation.
//
// Offers: the table of columns (the monitor panel's sampled rows in the
// panel's order: both processors' core voltages, the five system
// voltages, both processors' temperatures and fans), the unit each column
// shows, the number text of a value, local time with its offset and its
// ISO 8601 text, and the CSV header and lines.
//
// A value is a float in volts, degrees Celsius or rpm; NaN is a gap (the
// row read "N/A", "Low" or "Off", or was not read). Temperatures are
// written in the unit asked for. Numbers always use "." whatever the
// locale; a gap is an empty field.
//
// Plain C++ standard library and the catalog only.
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "catalog/inputs.h"

namespace corvmon {

enum class ColumnKind : std::uint8_t { Voltage, Temperature, Fan };

struct ReadingColumn {
    const char *name;      // as the history shows it
    const char *csvTitle;  // the CSV header's field, without its unit; never starts with a sign
    ColumnKind kind;
    int index;             // voltage channel 0..6, or temperature/fan row 0..1
    int decimals;          // digits after the point in CSV text: the chip's resolution
};

inline constexpr int kReadingColumnCount = catalog::kColumnCount;

// The catalog's columns (catalog/inputs.h) in column order: each input's
// column, its kind and its panel row's channel.
inline constexpr std::array<ReadingColumn, kReadingColumnCount> kReadingColumns = [] {
    std::array<ReadingColumn, kReadingColumnCount> columns{};
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const catalog::InputRow &input = catalog::Of(catalog::InputOfColumn(c));
        const ColumnKind kind = input.kind == catalog::Kind::Voltage       ? ColumnKind::Voltage
                                : input.kind == catalog::Kind::Temperature ? ColumnKind::Temperature
                                                                           : ColumnKind::Fan;
        columns[static_cast<std::size_t>(c)] = {input.column->name, input.column->title, kind,
                                                input.panel->channel, input.column->decimals};
    }
    return columns;
}();

// One tick's values by column (NaN: a gap).
using ReadingValues = std::array<float, kReadingColumnCount>;

inline constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
inline bool IsGap(float value) { return std::isnan(value); }

enum class TemperatureUnit : std::uint8_t { Celsius, Fahrenheit };

// The panel's rule: "C" exactly is Celsius, anything else Fahrenheit.
TemperatureUnit TemperatureUnitOf(const std::string &unitSetting);

// "V", "C" or "F", "rpm".
const char *UnitText(ColumnKind kind, TemperatureUnit unit);

// A stored value (Celsius for temperatures) in the unit shown: x * 9 / 5 + 32
// for a temperature in Fahrenheit, unchanged otherwise; a gap stays a gap.
double InUnit(ColumnKind kind, float value, TemperatureUnit unit);

// The value in the column's unit with the column's decimals and ".", or ""
// for a gap.
std::string ValueText(const ReadingColumn &column, float value, TemperatureUnit unit);

// Wall-clock time as the local calendar shows it, with the offset from UTC.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int offsetSeconds = 0;  // local minus UTC

    // Days since 1970-01-01 of the local date (for day arithmetic).
    std::int64_t DayNumber() const;
};

// `time` in the system's time zone.
LocalTime ToLocalTime(std::chrono::system_clock::time_point time);
// `time` at a fixed offset from UTC (test clocks; no time-zone rules).
LocalTime AtOffset(std::chrono::system_clock::time_point time, int offsetSeconds);

// "2024-05-01T12:34:56+02:00" (ISO 8601, seconds, offset with a colon).
std::string IsoLocalText(const LocalTime &time);
// "2024-05-01".
std::string DateText(const LocalTime &time);

// "Time", each column's CSV title with its unit in parentheses, and a line feed.
std::string CsvHeader(TemperatureUnit unit);
// The time and every column's value text, comma-separated, and a line feed.
std::string CsvLine(const LocalTime &time, const ReadingValues &values, TemperatureUnit unit);

}  // namespace corvmon
