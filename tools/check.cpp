#include "check.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvsense {

namespace {

using namespace corvane::sensors;

const char *const kStatusText[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// How bad a state is: CRITICAL above UNKNOWN above WARNING.
int Rank(CheckStatus status) {
    switch (status) {
    case kCheckOk: return 0;
    case kCheckWarning: return 1;
    case kCheckUnknown: return 2;
    case kCheckCritical: return 3;
    }
    return 0;
}

std::string Text(double value) { return ReadingText(std::round(value * 1e6) / 1e6); }

// The band a reading must stay in: a missing side is open.
struct Band {
    std::optional<double> low, high;

    bool Holds(double value) const { return !(low && value < *low) && !(high && value > *high); }
    // The band with its limits moved inward by `percent` of its width, or
    // of the one limit's value when it has one limit only.
    Band Narrowed(double percent) const {
        if (!low && !high) return *this;
        const double span = low && high ? *high - *low : std::fabs(low ? *low : *high);
        const double distance = span * percent / 100.0;
        Band band = *this;
        if (band.low) band.low = *low + distance;
        if (band.high) band.high = *high - distance;
        return band;
    }
    // "low:high", "low:" or "~:high" (an alert outside it).
    std::string Range() const {
        if (!low && !high) return "";
        return (low ? Text(*low) : std::string("~")) + ":" + (high ? Text(*high) : std::string());
    }
};

const char *PerfUnit(Kind kind, TemperatureScale scale) {
    switch (kind) {
    case Kind::Voltage: return "V";
    case Kind::Fan: return "rpm";
    case Kind::Temperature: return scale == TemperatureScale::Fahrenheit ? "F" : "C";
    case Kind::Power: return "W";
    case Kind::Current: return "A";
    case Kind::Energy: return "J";
    case Kind::Humidity: return "%";
    case Kind::Intrusion: return "";
    }
    return "";
}

std::string Quoted(const std::string &label) {
    return label.find_first_of(" ='") == std::string::npos ? label : "'" + label + "'";
}

}  // namespace

std::string CheckThresholdsProblem(const CheckThresholds &t) {
    if (t.warning && *t.warning < t.critical) {
        return "--warn " + Text(*t.warning) + " is nearer the limits than --crit " + Text(t.critical) +
               ": a warning comes before the critical state, so --warn must be at least --crit";
    }
    return {};
}

CheckResult Check(const SetView &view, const CheckThresholds &thresholds) {
    const bool fahrenheit = view.scale == TemperatureScale::Fahrenheit;
    const auto scaled = [&](Kind kind, double value) { return fahrenheit ? InFahrenheit(kind, value) : value; };
    CheckStatus status = kCheckOk;
    std::vector<std::string> critical, unknown, warnings, faults, latched, perfdata;
    const auto raise = [&](CheckStatus level, std::string phrase) {
        if (Rank(level) > Rank(status)) status = level;
        (level == kCheckCritical ? critical : level == kCheckUnknown ? unknown : warnings)
            .push_back(std::move(phrase));
    };
    int judged = 0;
    for (const Sensor *s : Shown(view)) {
        // One line: a '|' in a name would start the performance data.
        std::string who = DisplayText(s->name) + " (" + s->key + ")";
        std::replace(who.begin(), who.end(), '|', '/');
        if (s->state == State::Fault || s->state == State::Gone || s->late || !s->value) {
            const std::string why = s->state == State::Fault ? s->fault
                                    : s->state == State::Gone ? "its chip is gone"
                                                              : "its chip did not answer in time";
            if (view.picked.empty()) {
                faults.push_back(who + ": " + why);
            } else {
                raise(kCheckUnknown, who + ": " + why);
            }
            continue;
        }
        ++judged;
        const double value = scaled(s->kind, *s->value);
        const char *unit = PerfUnit(s->kind, view.scale);
        Band limits;
        if (s->kind != Kind::Intrusion) {
            if (s->thresholds.low) limits.low = scaled(s->kind, *s->thresholds.low);
            if (s->thresholds.high) limits.high = scaled(s->kind, *s->thresholds.high);
        }
        const Band crit = limits.Narrowed(thresholds.critical);
        const std::optional<Band> warn =
            thresholds.warning ? std::optional<Band>(limits.Narrowed(*thresholds.warning)) : std::nullopt;
        std::string perf = Quoted(s->key) + "=" + Text(value) + unit + ";" +
                           (warn ? warn->Range() : "") + ";" + crit.Range();
        if (s->kind == Kind::Fan) perf += ";0";
        perfdata.push_back(perf);

        const std::string shown = who + " " + Text(value) + " " + unit;
        const auto outside = [&](const Band &band) {
            if (band.low && value < *band.low) return " below " + Text(*band.low) + " " + unit;
            return " above " + Text(*band.high) + " " + unit;
        };
        if (s->kind == Kind::Intrusion) {
            // A single reading cannot tell an opening from a latch that a
            // power loss set, or that stays set with no case switch wired:
            // WARNING only where the latch was asked for by its key.
            if (value != 0 && !view.picked.empty()) {
                raise(kCheckWarning, who + ": chassis-intrusion latch set");
            } else if (value != 0) {
                latched.push_back(who);
                --judged;
            }
        } else if (s->kind == Kind::Fan && value <= 0 && limits.low && *limits.low > 0) {
            raise(kCheckCritical, who + " stopped");
        } else if (!crit.Holds(value)) {
            raise(kCheckCritical, shown + outside(crit));
        } else if (warn && !warn->Holds(value)) {
            raise(kCheckWarning, shown + outside(*warn));
        }
    }

    CheckResult result;
    result.status = status;
    result.line = std::string(kStatusText[status]) + " - ";
    if (view.Simulated()) result.line += "simulated board: ";
    if (status == kCheckOk) {
        result.line += std::to_string(judged) + " sensor" + (judged == 1 ? "" : "s") + " within their limits";
    } else {
        std::vector<std::string> phrases = critical;
        phrases.insert(phrases.end(), unknown.begin(), unknown.end());
        phrases.insert(phrases.end(), warnings.begin(), warnings.end());
        for (std::size_t i = 0; i < phrases.size(); ++i) result.line += (i ? ", " : "") + phrases[i];
    }
    if (!latched.empty()) {
        result.line += "; intrusion latch set (no warning): ";
        for (std::size_t i = 0; i < latched.size(); ++i) result.line += (i ? ", " : "") + latched[i];
    }
    if (!faults.empty()) {
        result.line += "; not judged: ";
        for (std::size_t i = 0; i < faults.size(); ++i) result.line += (i ? ", " : "") + faults[i];
    }
    result.line += " |";
    for (const std::string &perf : perfdata) result.line += " " + perf;
    result.line += "\n";
    return result;
}

CheckResult CheckUnknown(const std::string &reason) {
    return {kCheckUnknown, std::string(kStatusText[kCheckUnknown]) + " - " + reason + "\n"};
}

}  // namespace corvsense
