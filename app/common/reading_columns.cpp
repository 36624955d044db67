#include "reading_columns.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace corvmon {

namespace {

using std::chrono::system_clock;

std::int64_t SecondsSinceEpoch(system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

std::int64_t DaysFromCivil(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    return days.time_since_epoch().count();
}

// The calendar fields of `seconds` since the epoch, read as UTC.
LocalTime FieldsOf(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    LocalTime local;
    local.year = int(date.year());
    local.month = static_cast<int>(unsigned(date.month()));
    local.day = static_cast<int>(unsigned(date.day()));
    local.hour = static_cast<int>(clock.hours().count());
    local.minute = static_cast<int>(clock.minutes().count());
    local.second = static_cast<int>(clock.seconds().count());
    return local;
}

}  // namespace

TemperatureUnit TemperatureUnitOf(const std::string &unitSetting) {
    return unitSetting == "C" ? TemperatureUnit::Celsius : TemperatureUnit::Fahrenheit;
}

const char *UnitText(ColumnKind kind, TemperatureUnit unit) {
    switch (kind) {
    case ColumnKind::Voltage:
        return "V";
    case ColumnKind::Temperature:
        return unit == TemperatureUnit::Celsius ? "C" : "F";
    case ColumnKind::Fan:
        break;
    }
    return "rpm";
}

double InUnit(ColumnKind kind, float value, TemperatureUnit unit) {
    const double v = value;
    if (kind == ColumnKind::Temperature && unit == TemperatureUnit::Fahrenheit) return v * 9.0 / 5.0 + 32.0;
    return v;
}

std::string ValueText(const ReadingColumn &column, float value, TemperatureUnit unit) {
    if (IsGap(value) || std::isinf(value)) return {};
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, InUnit(column.kind, value, unit),
                                      std::chars_format::fixed, column.decimals);
    std::string out(text, result.ptr);
    // A value that rounds to zero is written without a sign.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::int64_t LocalTime::DayNumber() const { return DaysFromCivil(year, month, day); }

LocalTime ToLocalTime(system_clock::time_point time) {
    const std::time_t t = static_cast<std::time_t>(SecondsSinceEpoch(time));
    const std::tm fields = platform::LocalCalendarTime(t);
    LocalTime local;
    local.year = fields.tm_year + 1900;
    local.month = fields.tm_mon + 1;
    local.day = fields.tm_mday;
    local.hour = fields.tm_hour;
    local.minute = fields.tm_min;
    local.second = fields.tm_sec == 60 ? 59 : fields.tm_sec;  // a leap second reads as :59
    // The offset is what the local fields say beyond UTC.
    const std::int64_t localSeconds =
        local.DayNumber() * 86400 + local.hour * 3600 + local.minute * 60 + local.second;
    local.offsetSeconds = static_cast<int>(localSeconds - SecondsSinceEpoch(time));
    return local;
}

LocalTime AtOffset(system_clock::time_point time, int offsetSeconds) {
    LocalTime local = FieldsOf(SecondsSinceEpoch(time) + offsetSeconds);
    local.offsetSeconds = offsetSeconds;
    return local;
}

std::string IsoLocalText(const LocalTime &time) {
    const int offset = time.offsetSeconds < 0 ? -time.offsetSeconds : time.offsetSeconds;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, time.offsetSeconds < 0 ? '-' : '+',
                  offset / 3600, offset / 60 % 60);
    return text;
}

std::string DateText(const LocalTime &time) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.year, time.month, time.day);
    return text;
}

std::string CsvHeader(TemperatureUnit unit) {
    std::string text = "Time";
    for (const ReadingColumn &column : kReadingColumns)
        text += std::string(",") + column.csvTitle + " (" + UnitText(column.kind, unit) + ")";
    return text + "\n";
}

std::string CsvLine(const LocalTime &time, const ReadingValues &values, TemperatureUnit unit) {
    std::string text = IsoLocalText(time);
    for (std::size_t c = 0; c < kReadingColumns.size(); ++c)
        text += "," + ValueText(kReadingColumns[c], values[c], unit);
    return text + "\n";
}

}  // namespace corvmon
