#include "number_text.h"

#include <charconv>
#include <cstdio>

namespace corvsense {

std::string NumberText(float value) {
    char text[32];
    // Rounded to six significant digits and read back as a float ...
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    float rounded = value;
    std::from_chars(text, result.ptr, rounded);
    // ... then its shortest text, which never needs an exponent where the
    // rounded text would (1350000, not 1.35e+06).
    result = std::to_chars(text, text + sizeof text, rounded);
    return std::string(text, result.ptr);
}

std::string IsoUtcText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

}  // namespace corvsense
