#include "sensor_presentation.h"

#include <charconv>
#include <cmath>

#include "evaluation.h"

namespace corvmon {

using corvane::sensors::KernelLimits;
using corvane::sensors::State;
using corvane::sensors::UserSettings;

namespace {

bool Fahrenheit(Kind kind, TemperatureUnit unit) {
    return kind == Kind::Temperature && unit == TemperatureUnit::Fahrenheit;
}

std::string WithUnit(std::string number, const std::string &unit) {
    return unit.empty() ? number : number + " " + unit;
}

// The longest prefix of at most `limit` bytes that ends on a whole UTF-8
// sequence.
std::string_view CutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string Plain(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string SensorUnit(Kind kind, TemperatureUnit unit) {
    if (Fahrenheit(kind, unit)) return "\u00B0F";
    return std::string(corvane::sensors::UnitOf(kind));
}

std::string SensorUnitForPrograms(Kind kind, TemperatureUnit unit) {
    switch (kind) {
    case Kind::Temperature: return unit == TemperatureUnit::Celsius ? "C" : "F";
    case Kind::Fan: return "rpm";
    default: return std::string(corvane::sensors::UnitOf(kind));
    }
}

double ToShown(Kind kind, double value, TemperatureUnit unit) {
    return Fahrenheit(kind, unit) ? value * 9.0 / 5.0 + 32.0 : value;
}
double FromShown(Kind kind, double shown, TemperatureUnit unit) {
    return Fahrenheit(kind, unit) ? (shown - 32.0) * 5.0 / 9.0 : shown;
}
double MarginToShown(Kind kind, double margin, TemperatureUnit unit) {
    return Fahrenheit(kind, unit) ? margin * 9.0 / 5.0 : margin;
}
double MarginFromShown(Kind kind, double shown, TemperatureUnit unit) {
    return Fahrenheit(kind, unit) ? shown * 5.0 / 9.0 : shown;
}

int SensorDecimals(Kind kind) {
    switch (kind) {
    case Kind::Voltage:
    case Kind::Current: return 3;
    case Kind::Temperature:
    case Kind::Humidity: return 1;
    case Kind::Power: return 2;
    case Kind::Fan:
    case Kind::Energy:
    case Kind::Intrusion: return 0;
    }
    return 1;
}

std::string SensorNumber(Kind kind, double value, TemperatureUnit unit, const std::string &point) {
    if (kind == Kind::Intrusion) return value >= 0.5 ? "opened" : "closed";
    return FormatFixed(ToShown(kind, value, unit), SensorDecimals(kind), point);
}

std::string SensorValueText(Kind kind, const std::optional<double> &value, TemperatureUnit unit,
                            const std::string &point) {
    if (!value) return {};
    if (kind == Kind::Intrusion) return SensorNumber(kind, *value, unit, point);
    return WithUnit(SensorNumber(kind, *value, unit, point), SensorUnit(kind, unit));
}

std::string SensorLimitsText(const Sensor &sensor, TemperatureUnit unit, const std::string &point) {
    if (sensor.kind == Kind::Intrusion) return "opened";
    auto t = sensor.thresholds;
    // A fan cannot turn slower than 0: a low limit of 0 (an unconnected
    // header's) is none.
    if (sensor.kind == Kind::Fan && t.low && *t.low <= 0) t.low.reset();
    if (!t.low && !t.high) return "none";
    const auto number = [&](double v) { return SensorNumber(sensor.kind, v, unit, point); };
    std::string text;
    if (t.low && t.high) {
        text = number(*t.low) + " \u2013 " + number(*t.high);
    } else if (t.low) {
        text = "\u2265 " + number(*t.low);
    } else {
        text = "\u2264 " + number(*t.high);
    }
    text = WithUnit(text, SensorUnit(sensor.kind, unit));
    const bool kernelLow = t.low && !sensor.user.low;
    const bool kernelHigh = t.high && !sensor.user.high;
    const bool userAny = (t.low && sensor.user.low) || (t.high && sensor.user.high);
    if ((kernelLow || kernelHigh) && !userAny) {
        text += " (kernel)";
    } else if (kernelLow) {
        text += " (low: kernel)";
    } else if (kernelHigh) {
        text += " (high: kernel)";
    }
    return text;
}

std::string KernelLimitsText(Kind kind, const KernelLimits &k, TemperatureUnit unit, const std::string &point) {
    std::string text;
    const auto add = [&](const char *name, const std::optional<double> &value) {
        if (!value) return;
        if (!text.empty()) text += ", ";
        text += std::string(name) + " " + SensorValueText(kind, value, unit, point);
    };
    add("lcrit", k.lcrit);
    add("min", k.min);
    add("max", k.max);
    add("max_hyst", k.maxHyst);
    add("crit", k.crit);
    add("crit_hyst", k.critHyst);
    return text.empty() ? "none" : text;
}

SensorMark MarkOf(const Sensor &sensor) {
    if (sensor.hidden) return SensorMark::Hidden;
    switch (sensor.state) {
    case State::Gone: return SensorMark::Gone;
    case State::Fault: return SensorMark::Fault;
    case State::Warning: return SensorMark::Warning;
    case State::Latched: return SensorMark::Latched;
    case State::Normal: return SensorMark::Normal;
    }
    return SensorMark::Normal;
}

std::string MarkText(const Sensor &sensor) {
    std::string text;
    switch (MarkOf(sensor)) {
    case SensorMark::Hidden: text = "hidden"; break;
    case SensorMark::Gone: text = "gone"; break;
    case SensorMark::Fault: text = sensor.fault.empty() ? "fault" : "fault: " + sensor.fault; break;
    case SensorMark::Warning: text = std::string("warning: ") + corvane::sensors::SideName(sensor.side); break;
    case SensorMark::Normal: text = "normal"; break;
    case SensorMark::Latched:
        text = "latched: the chassis-intrusion latch was already set before the first reading (a CMOS "
               "reset or a power loss sets it; without a case switch it stays set), so it warns of "
               "nothing; cleared (as root, 0 written to its " +
               (sensor.inputFile.empty() ? std::string("intrusion alarm") : sensor.inputFile) +
               " file) it warns of the next opening";
        break;
    }
    if (sensor.late) text += " (late)";
    return text;
}

std::string MarkWord(const Sensor &sensor) {
    static constexpr const char *kWords[] = {"normal", "warning", "fault", "hidden", "gone", "latched before start"};
    std::string word = kWords[static_cast<int>(MarkOf(sensor))];
    if (sensor.late) word += " (late)";
    return word;
}

NameCheck CheckSensorName(std::string_view typed) {
    NameCheck check;
    std::string name(typed);
    for (char &c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) {
        check.message = "A sensor's name cannot be empty; the name stays as it was.";
        return check;
    }
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    check.accepted = true;
    if (name.size() > corvane::sensors::kMaxNameBytes) {
        const std::size_t full = name.size();
        name = std::string(CutUtf8(name, corvane::sensors::kMaxNameBytes));
        check.message = "The name was " + std::to_string(full) + " bytes long; its first " +
                        std::to_string(name.size()) + " bytes are kept.";
    }
    check.name = std::move(name);
    return check;
}

bool ParseShownNumber(std::string_view text, const std::string &point, std::optional<double> *value,
                      std::string *error) {
    std::string s(text);
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        value->reset();
        return true;
    }
    s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    // The user's separator or a point; a minus sign as typed or as the
    // typographic one.
    if (!point.empty() && point != ".") {
        for (std::size_t at = s.find(point); at != std::string::npos; at = s.find(point, at + 1))
            s.replace(at, point.size(), ".");
    }
    if (s.rfind("\u2212", 0) == 0) s.replace(0, 3, "-");
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double number = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(number)) {
        *error = "'" + std::string(text.substr(0, 40)) + "' is not a number";
        return false;
    }
    *value = number;
    return true;
}

corvane::Result<UserSettings> SettingsFromTyped(Kind kind, const TypedSettings &typed, UserSettings base,
                                                TemperatureUnit unit, const std::string &point) {
    std::optional<double> low, high, hold, hysteresis;
    const struct {
        const char *field;
        const std::string &text;
        std::optional<double> *value;
    } fields[] = {{"Low limit", typed.low, &low},
                  {"High limit", typed.high, &high},
                  {"Hold time", typed.hold, &hold},
                  {"Hysteresis", typed.hysteresis, &hysteresis}};
    for (const auto &f : fields) {
        std::string error;
        if (!ParseShownNumber(f.text, point, f.value, &error)) return corvane::Fail(std::string(f.field) + ": " + error + ".");
    }
    const std::string unitText = SensorUnit(kind, unit);
    const corvane::sensors::Range range = corvane::sensors::PossibleRange(kind);
    const double shownLow = ToShown(kind, range.low, unit), shownHigh = ToShown(kind, range.high, unit);
    const auto shown = [&](double v) { return WithUnit(SensorNumber(kind, v, TemperatureUnit::Celsius, point), unitText); };
    for (const auto &[field, value] : {std::pair{"Low limit", low}, std::pair{"High limit", high}}) {
        if (value && !(*value >= shownLow && *value <= shownHigh)) {
            return corvane::Fail(std::string(field) + " " + shown(*value) + " is outside what a " +
                                 std::string(corvane::sensors::KindName(kind)) + " sensor can read (" +
                                 shown(shownLow) + " to " + shown(shownHigh) + ").");
        }
    }
    if (low && high && !(*low < *high)) return corvane::Fail("The low limit must be below the high limit.");
    if (hold && !(*hold >= 0 && *hold <= corvane::sensors::kMaxHoldSeconds)) {
        return corvane::Fail("Hold time: " + Plain(*hold) + " s is not 0 to " +
                             Plain(corvane::sensors::kMaxHoldSeconds) + " seconds.");
    }
    if (hysteresis && *hysteresis < 0) return corvane::Fail("Hysteresis: it cannot be below 0.");
    base.low = low ? std::optional(FromShown(kind, *low, unit)) : std::nullopt;
    base.high = high ? std::optional(FromShown(kind, *high, unit)) : std::nullopt;
    base.holdSeconds = hold;
    base.hysteresis = hysteresis ? std::optional(MarginFromShown(kind, *hysteresis, unit)) : std::nullopt;
    if (const std::string wrong = corvane::sensors::CheckUserSettings(kind, base); !wrong.empty())
        return corvane::Fail("The settings cannot be kept: " + wrong + ".");
    return base;
}

TypedSettings TypedFromSettings(Kind kind, const UserSettings &s, TemperatureUnit unit, const std::string &point) {
    // One digit more than the window shows, trailing zeros dropped, so a
    // value typed before reads back as typed.
    const auto text = [&point](const std::optional<double> &v, int decimals) {
        if (!v) return std::string();
        std::string out = FormatFixed(*v, decimals, point);
        if (out.find(point) == std::string::npos) return out;
        while (out.back() == '0') out.pop_back();
        if (out.size() >= point.size() && out.compare(out.size() - point.size(), point.size(), point) == 0)
            out.erase(out.size() - point.size());
        return out;
    };
    const int decimals = SensorDecimals(kind) + 1;
    const auto shown = [&](const std::optional<double> &v) {
        return v ? std::optional(ToShown(kind, *v, unit)) : std::nullopt;
    };
    TypedSettings typed;
    typed.low = text(shown(s.low), decimals);
    typed.high = text(shown(s.high), decimals);
    typed.hold = text(s.holdSeconds, 1);
    typed.hysteresis =
        text(s.hysteresis ? std::optional(MarginToShown(kind, *s.hysteresis, unit)) : std::nullopt, decimals);
    return typed;
}

std::string SensorWarningText(const Sensor &sensor, const std::string &heading, TemperatureUnit unit,
                              const std::string &point) {
    const std::string who = sensor.name + " (" + heading + ")";
    if (sensor.kind == Kind::Intrusion) return "The chassis was opened (" + heading + ")";
    if (sensor.kind == Kind::Fan && sensor.side == corvane::sensors::Side::Low && sensor.value && *sensor.value <= 0)
        return who + " has stopped";
    const bool high = sensor.side == corvane::sensors::Side::High;
    const std::optional<double> &limit = high ? sensor.thresholds.high : sensor.thresholds.low;
    std::string text = who + (high ? " is above its limit" : " is below its limit");
    if (limit) text += " of " + SensorValueText(sensor.kind, limit, unit, point);
    return text;
}

}  // namespace corvmon
