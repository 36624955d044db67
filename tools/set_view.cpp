#include "set_view.h"

#include <charconv>

#include "valid_utf8.h"

namespace corvsense {

using namespace corvane::sensors;

std::string SetView::SourceLine() const {
    return corvane::sensors::SourceLine(choice, set->Origin(), set->Summary());
}

bool SetView::Simulated() const { return IsSimulated(set->Origin()); }

std::vector<const Sensor *> Shown(const SetView &view) {
    std::vector<const Sensor *> shown;
    for (const Sensor &sensor : view.set->sensors()) {
        if (view.picked.empty()) {
            if (!sensor.hidden) shown.push_back(&sensor);
            continue;
        }
        for (const std::string &key : view.picked) {
            if (key == sensor.key) {
                shown.push_back(&sensor);
                break;
            }
        }
    }
    return shown;
}

std::string MissingPick(const SetView &view) {
    for (const std::string &key : view.picked)
        if (view.set->Find(key) == nullptr) return key;
    return {};
}

Side WarningSide(const SetView &view, const Sensor &sensor) {
    if (view.held) return sensor.state == State::Warning ? sensor.side : Side::None;
    // A latch set at the (only) reading says nothing of when it was set.
    if (!sensor.value || sensor.state == State::Fault || sensor.state == State::Gone ||
        sensor.state == State::Latched)
        return Side::None;
    return SideOutside(*sensor.value, sensor.thresholds);
}

std::string ValueText(Kind kind, double value, TemperatureScale scale) {
    int decimals = 0;
    std::string unit(UnitOf(kind));
    switch (kind) {
    case Kind::Voltage: decimals = 3; break;
    case Kind::Current: decimals = 3; break;
    case Kind::Temperature:
        decimals = 1;
        if (scale == TemperatureScale::Fahrenheit) {
            value = InFahrenheit(kind, value);
            unit = "\u00B0F";
        }
        break;
    case Kind::Fan: decimals = 0; break;
    case Kind::Power: decimals = 2; break;
    case Kind::Energy:
    case Kind::Humidity: decimals = 1; break;
    case Kind::Intrusion: return value != 0 ? "open" : "closed";
    }
    // As printf's "%.*f" (std::to_chars is defined so), without its cost.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, written.ptr);
    out.append(" ").append(unit);
    return out;
}

std::string DisplayText(std::string_view raw, std::size_t limit) {
    const std::string valid = unicode::ValidUtf8(raw);
    std::string text;
    for (const char c : valid) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            text += "\uFFFD";
        } else {
            text += c;
        }
    }
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // Back to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\u2026";
}

}  // namespace corvsense
