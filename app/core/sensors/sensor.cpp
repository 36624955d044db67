#include "sensor.h"

#include <charconv>
#include <cmath>

namespace corvane::sensors {

std::string_view KindName(Kind kind) {
    switch (kind) {
    case Kind::Voltage: return "voltage";
    case Kind::Fan: return "fan";
    case Kind::Temperature: return "temperature";
    case Kind::Power: return "power";
    case Kind::Current: return "current";
    case Kind::Energy: return "energy";
    case Kind::Humidity: return "humidity";
    case Kind::Intrusion: return "intrusion";
    }
    return "sensor";
}

std::string_view UnitOf(Kind kind) {
    switch (kind) {
    case Kind::Voltage: return "V";
    case Kind::Fan: return "RPM";
    case Kind::Temperature: return "\u00B0C";
    case Kind::Power: return "W";
    case Kind::Current: return "A";
    case Kind::Energy: return "J";
    case Kind::Humidity: return "%RH";
    case Kind::Intrusion: return "";
    }
    return "";
}

std::optional<Kind> KindOfFeature(std::string_view feature) {
    static constexpr struct {
        std::string_view prefix;
        Kind kind;
    } kPrefixes[] = {
        {"intrusion", Kind::Intrusion}, {"humidity", Kind::Humidity}, {"energy", Kind::Energy},
        {"power", Kind::Power},         {"curr", Kind::Current},      {"temp", Kind::Temperature},
        {"fan", Kind::Fan},             {"in", Kind::Voltage},
    };
    for (const auto &p : kPrefixes) {
        if (feature.size() <= p.prefix.size() || feature.substr(0, p.prefix.size()) != p.prefix) {
            continue;
        }
        const std::string_view number = feature.substr(p.prefix.size());
        for (const char c : number) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        return p.kind;
    }
    return std::nullopt;
}

Range PossibleRange(Kind kind) {
    switch (kind) {
    case Kind::Voltage: return {-300, 300};
    case Kind::Fan: return {0, 30000};
    case Kind::Temperature: return {-70, 200};
    // The largest supplies and graphics cards of a single machine stay far
    // below 10 kW and 1 kA.
    case Kind::Power: return {0, 10000};
    case Kind::Current: return {-1000, 1000};
    // An energy counter in joules since boot: years of a kilowatt fit.
    case Kind::Energy: return {0, 1e15};
    case Kind::Humidity: return {0, 100};
    case Kind::Intrusion: return {0, 1};
    }
    return {0, 0};
}

bool IsPossible(Kind kind, double value) {
    if (!std::isfinite(value)) return false;
    const Range range = PossibleRange(kind);
    return value >= range.low && value <= range.high;
}

namespace {

std::optional<double> PossibleOnly(Kind kind, const std::optional<double> &value) {
    if (value && IsPossible(kind, *value)) return value;
    return std::nullopt;
}

// A pair whose low end is not below its high end is dropped whole.
void DropInvertedPair(std::optional<double> &low, std::optional<double> &high) {
    if (low && high && !(*low < *high)) {
        low.reset();
        high.reset();
    }
}

// The hysteresis the kernel gives for `limit`, kept when it is a sane
// margin below it.
void KeepSaneHysteresis(const std::optional<double> &limit, std::optional<double> &hyst) {
    if (!hyst) return;
    if (!limit) {
        hyst.reset();
        return;
    }
    const double margin = *limit - *hyst;
    if (!(margin > 0 && margin <= kMaxKernelHysteresis)) hyst.reset();
}

double DefaultHysteresis(Kind kind, double limit) {
    switch (kind) {
    case Kind::Temperature: return 2.0;
    case Kind::Voltage: return 0.01 * std::fabs(limit);
    case Kind::Fan:
    case Kind::Power:
    case Kind::Current: return 0.05 * std::fabs(limit);
    case Kind::Humidity: return 2.0;
    case Kind::Energy:
    case Kind::Intrusion: return 0;
    }
    return 0;
}

}  // namespace

KernelLimits CleanLimits(Kind kind, const KernelLimits &raw) {
    KernelLimits out;
    out.min = PossibleOnly(kind, raw.min);
    out.max = PossibleOnly(kind, raw.max);
    out.lcrit = PossibleOnly(kind, raw.lcrit);
    out.crit = PossibleOnly(kind, raw.crit);
    out.maxHyst = PossibleOnly(kind, raw.maxHyst);
    out.critHyst = PossibleOnly(kind, raw.critHyst);
    DropInvertedPair(out.min, out.max);
    DropInvertedPair(out.lcrit, out.crit);
    KeepSaneHysteresis(out.max, out.maxHyst);
    KeepSaneHysteresis(out.crit, out.critHyst);
    return out;
}

namespace {

std::string Number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string RangeText(Kind kind) {
    const Range range = PossibleRange(kind);
    std::string unit(UnitOf(kind));
    return Number(range.low) + " to " + Number(range.high) + (unit.empty() ? "" : " " + unit);
}

}  // namespace

std::string CheckUserSettings(Kind kind, const UserSettings &s) {
    const std::string kind_name(KindName(kind));
    for (const auto &[field, value] : {std::pair{"low", s.low}, std::pair{"high", s.high}}) {
        if (value && !IsPossible(kind, *value)) {
            return std::string(field) + " " + Number(*value) + " is beyond what a " + kind_name +
                   " sensor reads (" + RangeText(kind) + ")";
        }
    }
    if (s.low && s.high && !(*s.low < *s.high)) {
        return "low " + Number(*s.low) + " is not below high " + Number(*s.high);
    }
    if (s.holdSeconds && !(*s.holdSeconds >= 0 && *s.holdSeconds <= kMaxHoldSeconds)) {
        return "hold " + Number(*s.holdSeconds) + " is not 0 to " + Number(kMaxHoldSeconds) +
               " seconds";
    }
    if (s.hysteresis) {
        const Range range = PossibleRange(kind);
        if (!(*s.hysteresis >= 0 && *s.hysteresis < range.high - range.low)) {
            return "hysteresis " + Number(*s.hysteresis) + " is not 0 or more and less than " +
                   Number(range.high - range.low);
        }
    }
    if (s.name && s.name->size() > kMaxNameBytes) {
        return "the name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    }
    return {};
}

Thresholds ThresholdsFor(Kind kind, const KernelLimits &k, const UserSettings &user) {
    Thresholds t;
    if (kind == Kind::Intrusion) {
        t.high = 0.5;  // 1: the chassis was opened
        return t;
    }
    if (kind == Kind::Energy && !user.low && !user.high) return t;  // a counter has no limits

    const std::optional<double> kernelHigh = k.max ? k.max : k.crit;
    const std::optional<double> kernelLow = k.min ? k.min : k.lcrit;
    // The hysteresis the kernel gives for the limit it is judged by.
    std::optional<double> kernelMargin;
    if (k.max && k.maxHyst) {
        kernelMargin = *k.max - *k.maxHyst;
    } else if (!k.max && k.crit && k.critHyst) {
        kernelMargin = *k.crit - *k.critHyst;
    }

    t.low = user.low ? user.low : kernelLow;
    t.high = user.high ? user.high : kernelHigh;
    // A user's limit that crosses the kernel's other one wins alone.
    if (t.low && t.high && !(*t.low < *t.high)) {
        if (user.low && !user.high) {
            t.high.reset();
        } else if (user.high && !user.low) {
            t.low.reset();
        } else {
            t.low.reset();
            t.high.reset();
        }
    }
    if (user.hysteresis) {
        t.hysteresis = *user.hysteresis;
    } else if (kernelMargin) {
        t.hysteresis = *kernelMargin;
    } else {
        const double limit = t.high ? *t.high : (t.low ? *t.low : 0.0);
        t.hysteresis = DefaultHysteresis(kind, limit);
    }
    t.holdMs = user.holdSeconds ? static_cast<std::int64_t>(std::llround(*user.holdSeconds * 1000))
                                : kDefaultHoldMs;
    return t;
}

std::string ReadingText(double value) {
    if (value == 0) return "0";  // also -0
    char text[40];
    // A large count (an energy meter's joules) keeps every digit.
    const auto result = std::fabs(value) < 1e9
                            ? std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10)
                            : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double InFahrenheit(Kind kind, double value) {
    return kind == Kind::Temperature ? value * 9.0 / 5.0 + 32.0 : value;
}

std::string SensorKey(std::string_view chipKey, std::string_view feature) {
    std::string key;
    key.reserve(chipKey.size() + 1 + feature.size());
    key.append(chipKey).append("/").append(feature);
    return key;
}

bool SplitSensorKey(std::string_view key, std::string *chip, std::string *feature) {
    const auto slash = key.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    const std::string_view chipPart = key.substr(0, slash);
    const std::string_view featurePart = key.substr(slash + 1);
    for (const char c : chipPart) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_';
        if (!ok) return false;
    }
    if (!KindOfFeature(featurePart)) return false;
    if (chip != nullptr) *chip = chipPart;
    if (feature != nullptr) *feature = featurePart;
    return true;
}

}  // namespace corvane::sensors
