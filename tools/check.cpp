#include "check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "alarms.h"
#include "number_text.h"

namespace corvsense {

namespace {

const char *const kStatusText[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};


// The band a reading must stay in: a missing side is open.
struct Band {
    std::optional<float> low, high;

    bool Holds(float value) const {
        return !(low && value < *low) && !(high && value > *high);
    }
    // The band with its limits moved inward by `percent` of its width, or
    // of the one limit's value when it has one limit only.
    Band Narrowed(double percent) const {
        if (!low && !high) return *this;
        const double span = low && high ? double(*high) - double(*low)
                                         : std::fabs(double(low ? *low : *high));
        const double distance = span * percent / 100.0;
        Band band = *this;
        if (band.low) band.low = static_cast<float>(*low + distance);
        if (band.high) band.high = static_cast<float>(*high - distance);
        return band;
    }
    // The range as the plugin convention writes it: "low:high", "low:" or
    // "~:high" (an alert outside it).
    std::string Range() const {
        if (!low && !high) return "";
        return (low ? NumberText(*low) : std::string("~")) + ":" +
               (high ? NumberText(*high) : std::string());
    }
};

// One channel as the check sees it.
struct Channel {
    std::string label;        // in the performance data
    std::string description;  // in the summary
    float value = 0;
    const char *unit = "";
    Band limits;
    const char *minimum = "";  // the lowest value the channel can show, when there is one
    const char *failure = "";  // a CRITICAL state whatever the value ("stopped")
};

// What every channel contributes: its performance data and, when it is not
// OK, a phrase for the summary.
class Verdict {
public:
    explicit Verdict(const CheckThresholds &thresholds) : thresholds_(thresholds) {}

    void Reading(const Channel &c) {
        ++readings_;
        const Band critical = c.limits.Narrowed(thresholds_.critical);
        const std::optional<Band> warning =
            thresholds_.warning ? std::optional<Band>(c.limits.Narrowed(*thresholds_.warning))
                                : std::nullopt;
        std::string perf = Quoted(c.label) + "=" + NumberText(c.value) + c.unit + ";" +
                           (warning ? warning->Range() : "") + ";" + critical.Range();
        if (*c.minimum != '\0') perf += std::string(";") + c.minimum;
        perfdata_.push_back(perf);

        const std::string shown = c.description + " " + NumberText(c.value) + " " + c.unit;
        if (*c.failure != '\0') {
            Raise(kCheckCritical, c.description + " " + c.failure);
        } else if (!critical.Holds(c.value)) {
            Raise(kCheckCritical, shown + Outside(c.value, critical, c.unit));
        } else if (warning && !warning->Holds(c.value)) {
            Raise(kCheckWarning, shown + Outside(c.value, *warning, c.unit));
        }
    }

    void Critical(const std::string &phrase) { Raise(kCheckCritical, phrase); }

    CheckResult Result() const {
        CheckResult result;
        result.status = status_;
        result.line = std::string(kStatusText[status_]) + " - ";
        if (status_ == kCheckOk) {
            result.line += std::to_string(readings_) + " readings within the chip's limits";
        } else {
            // The critical phrases first, then the warnings.
            std::vector<std::string> phrases = critical_;
            phrases.insert(phrases.end(), warnings_.begin(), warnings_.end());
            for (std::size_t i = 0; i < phrases.size(); ++i)
                result.line += (i ? ", " : "") + phrases[i];
        }
        result.line += " |";
        for (const std::string &perf : perfdata_) result.line += " " + perf;
        result.line += "\n";
        return result;
    }

private:
    static std::string Quoted(const std::string &label) {
        return label.find_first_of(" ='") == std::string::npos ? label : "'" + label + "'";
    }
    static std::string Outside(float value, const Band &band, const char *unit) {
        if (band.low && value < *band.low) return " below " + NumberText(*band.low) + " " + unit;
        return " above " + NumberText(*band.high) + " " + unit;
    }
    void Raise(CheckStatus status, const std::string &phrase) {
        status_ = std::max(status_, status);
        (status == kCheckCritical ? critical_ : warnings_).push_back(phrase);
    }

    const CheckThresholds &thresholds_;
    CheckStatus status_ = kCheckOk;
    int readings_ = 0;
    std::vector<std::string> critical_, warnings_, perfdata_;
};

}  // namespace

CheckResult Check(const Snapshot &s, const CheckThresholds &thresholds, TemperatureScale scale) {
    Verdict verdict(thresholds);
    for (const VoltageReading &v : s.voltages) {
        if (!v.present) continue;  // an empty processor socket
        verdict.Reading({NameOf(v.input), NameOf(v.input), v.volts, "V", Band{v.low, v.high}});
    }
    const bool fahrenheit = scale == TemperatureScale::Fahrenheit;
    auto degrees = [&](const Degrees &d) { return fahrenheit ? d.fahrenheit : d.celsius; };
    for (const TemperatureReading &t : s.temperatures) {
        Band limits;
        if (t.high) limits.high = degrees(*t.high);
        verdict.Reading({NameOf(t.input) + " temp", NameOf(t.input) + " temperature", degrees(t.reading),
                         fahrenheit ? "F" : "C", limits});
    }
    for (const FanReading &f : s.fans) {
        Band limits;
        if (f.low) limits.low = static_cast<float>(*f.low);
        // A stopped fan has no speed: its data shows 0 rpm.
        verdict.Reading({NameOf(f.input) + " fan", NameOf(f.input) + " fan",
                         static_cast<float>(std::max<std::int32_t>(f.rpm, 0)), "rpm", limits, "0",
                         f.rpm == kFanStopped ? "stopped" : ""});
    }
    if (std::find(s.statusNames.begin(), s.statusNames.end(), kChassisIntrusion) !=
        s.statusNames.end())
        verdict.Critical(kChassisIntrusion);
    return verdict.Result();
}

CheckResult CheckUnknown(const std::string &reason) {
    return {kCheckUnknown, std::string(kStatusText[kCheckUnknown]) + " - " + reason + "\n"};
}

}  // namespace corvsense
