#include "format_prometheus.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "chip_key.h"
#include "valid_utf8.h"

namespace corvsense {

namespace {

using namespace corvane::sensors;

struct Label {
    std::string_view name;
    std::string_view value;
};
using Labels = std::initializer_list<Label>;

// A label value: valid UTF-8 (the format requires it, and a sensor's name
// or label from the kernel may hold any byte), with \\, \" and \n escaped.
void AppendEscaped(std::string &text, std::string_view value) {
    for (const char c : unicode::ValidUtf8(value)) {
        if (c == '\\' || c == '"') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
}

std::string Value(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    return ReadingText(value);
}

// A time or a duration: every digit it has.
std::string Exact(double value) {
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// One metric family: its HELP and TYPE, then its series, written straight
// into one text.
struct Family {
    std::string name;
    std::string help;
    const char *type = "gauge";
    std::string body;

    void Add(Labels labels, std::string_view value) {
        body += name;
        if (labels.size() != 0) {
            char separator = '{';
            for (const Label &label : labels) {
                body += separator;
                body += label.name;
                body += "=\"";
                AppendEscaped(body, label.value);
                body += '"';
                separator = ',';
            }
            body += '}';
        }
        body += ' ';
        body += value;
        body += '\n';
    }
};

// The families of one exposition, in the order first asked for.
class Families {
public:
    Family &Get(const std::string &name, const std::string &help, const char *type = "gauge") {
        const auto found = index_.find(name);
        if (found != index_.end()) return families_[found->second];
        index_.emplace(name, families_.size());
        families_.push_back(Family{name, help, type, {}});
        return families_.back();
    }

    std::string Text() const {
        std::string text;
        std::size_t size = 0;
        for (const Family &f : families_) size += f.body.size() + f.help.size() + 2 * f.name.size() + 32;
        text.reserve(size);
        for (const Family &family : families_) {
            if (family.body.empty()) continue;
            text += "# HELP ";
            text += family.name;
            text += ' ';
            text += family.help;
            text += "\n# TYPE ";
            text += family.name;
            text += ' ';
            text += family.type;
            text += '\n';
            text += family.body;
        }
        return text;
    }

private:
    std::vector<Family> families_;
    std::map<std::string, std::size_t> index_;
};

// What node_exporter calls a sensor's type (the feature's prefix) and how
// it names and scales that type's values.
struct TypeNames {
    std::string type;      // "in", "temp", "fan", "curr", "power", "energy", "humidity", "intrusion"
    const char *unit;      // node_exporter's suffix: "_volts", ...; "" for a ratio
    const char *help;      // its HELP text before the element in parentheses
    double scale = 1;      // from the set's unit to node_exporter's
    const char *metricType = "gauge";
    const char *userUnit;  // the corvane_user_* families' suffix
};

TypeNames NamesOf(const Sensor &s) {
    std::string type = s.feature.substr(0, s.feature.find_first_of("0123456789"));
    switch (s.kind) {
    case Kind::Voltage: return {type, "_volts", "Hardware monitor for voltage", 1, "gauge", "_volts"};
    case Kind::Temperature:
        return {type, "_celsius", "Hardware monitor for temperature", 1, "gauge", "_celsius"};
    case Kind::Fan:
        return {type, "_rpm", "Hardware monitor for fan revolutions per minute", 1, "gauge", "_rpm"};
    case Kind::Current: return {type, "_amps", "Hardware monitor for current", 1, "gauge", "_amps"};
    case Kind::Power:
        return {type, "_watt", "Hardware monitor for power usage in watts", 1, "gauge", "_watts"};
    case Kind::Energy:
        return {type, "_joule_total", "Hardware monitor for joules used so far", 1, "counter", "_joules"};
    case Kind::Humidity:
        return {type, "",
                "Hardware monitor for humidity, as a ratio (multiply with 100.0 to get the "
                "humidity as a percentage)",
                0.01, "gauge", "_ratio"};
    case Kind::Intrusion: return {type, "", "Hardware sensor alarm status", 1, "gauge", ""};
    }
    return {type, "", "", 1, "gauge", ""};
}

// The element of a value the sensor's input file names: "input" for
// temp2_input, "average" for power1_average.
std::string InputElement(const Sensor &s) {
    const auto underscore = s.inputFile.find('_');
    return underscore == std::string::npos ? "input" : s.inputFile.substr(underscore + 1);
}

void AddHwmon(const SensorSet &set, const std::vector<const Sensor *> &shown, Families &out) {
    Family &chipNames = out.Get("node_hwmon_chip_names", "Annotation metric for human-readable chip names");
    for (const Chip &chip : set.chips()) {
        if (!chip.present) continue;
        const std::string name = CleanLabelValue(chip.info.hwmonName);
        if (!name.empty()) chipNames.Add({{"chip", chip.info.key}, {"chip_name", name}}, "1");
    }
    for (const Sensor *s : shown) {
        const TypeNames n = NamesOf(*s);
        const Labels labels = {{"chip", s->chipKey}, {"sensor", s->feature}};
        if (!s->label.empty() && s->label != s->feature) {
            out.Get("node_hwmon_sensor_label", "Label for given chip and sensor")
                .Add({{"chip", s->chipKey}, {"label", s->label}, {"sensor", s->feature}}, "1");
        }
        const std::string prefix = "node_hwmon_" + n.type;
        if (s->kind == Kind::Intrusion) {
            if (s->value) {
                out.Get(prefix + "_alarm", std::string(n.help) + " (" + n.type + ")")
                    .Add(labels, Value(*s->value));
            }
            continue;
        }
        // A fault is never a value.
        if (s->value && s->state != State::Fault) {
            const std::string element = InputElement(*s);
            const std::string name = prefix + (element == "input" ? "" : "_" + element) + n.unit;
            out.Get(name, std::string(n.help) + " (" + element + ")", n.metricType)
                .Add(labels, Value(*s->value * n.scale));
        }
        const KernelLimits &k = s->reported;
        for (const auto &[element, limit] :
             {std::pair{"min", k.min}, std::pair{"max", k.max}, std::pair{"lcrit", k.lcrit},
              std::pair{"crit", k.crit}, std::pair{"max_hyst", k.maxHyst},
              std::pair{"crit_hyst", k.critHyst}}) {
            if (!limit) continue;
            out.Get(prefix + "_" + element + n.unit, std::string(n.help) + " (" + element + ")",
                    n.metricType)
                .Add(labels, Value(*limit * n.scale));
        }
        if ((s->alarmsKnown & kAlarm) != 0) {
            out.Get(prefix + "_alarm", "Hardware sensor alarm status (" + n.type + ")")
                .Add(labels, (s->alarms & kAlarm) != 0 ? "1" : "0");
        }
        if ((s->alarmsKnown & kFaultFlag) != 0) {
            out.Get(prefix + "_fault", "Hardware sensor fault status (" + n.type + ")")
                .Add(labels, (s->alarms & kFaultFlag) != 0 ? "1" : "0");
        }
    }
}

// The user's limits and the set's judgement.
void AddJudgement(const std::vector<const Sensor *> &shown, Families &out) {
    for (const Sensor *s : shown) {
        const TypeNames n = NamesOf(*s);
        const Labels labels = {{"chip", s->chipKey}, {"sensor", s->feature}};
        const std::string prefix = "corvane_user_" + n.type;
        const std::string unitWords = *n.userUnit != '\0' ? std::string(", in ") + (n.userUnit + 1) : "";
        if (s->user.low) {
            out.Get(prefix + "_min" + n.userUnit,
                    "The user's low limit of the sensor (sensors.conf)" + unitWords + ".")
                .Add(labels, Value(*s->user.low * n.scale));
        }
        if (s->user.high) {
            out.Get(prefix + "_max" + n.userUnit,
                    "The user's high limit of the sensor (sensors.conf)" + unitWords + ".")
                .Add(labels, Value(*s->user.high * n.scale));
        }
        out.Get(prefix + "_alarm",
                "1 while the sensor's warning is raised: beyond its limit (the user's, else the "
                "kernel's) for its hold time, until it is back inside by its hysteresis.")
            .Add(labels, s->state == State::Warning ? "1" : "0");
        out.Get("corvane_sensor_fault",
                "1 while the sensor gives no reading it could give (an impossible value, a failed "
                "read): its value series is left out.")
            .Add(labels, s->state == State::Fault ? "1" : "0");
        out.Get("corvane_sensor_late",
                "1 while the sensor's chip did not answer within its bound: its series are the last "
                "reading's.")
            .Add(labels, s->late ? "1" : "0");
    }
}

void AddState(const Exposition &e, Families &out) {
    const ExporterState &state = e.state;
    out.Get("corvane_up", "1 when the latest reading of the sensors succeeded, 0 when it failed "
                          "(the last good reading is served).")
        .Add({}, state.up ? "1" : "0");
    out.Get("corvane_reads_total", "Readings of the sensors attempted.", "counter")
        .Add({}, std::to_string(state.reads));
    out.Get("corvane_read_failures_total", "Readings of the sensors that failed.", "counter")
        .Add({}, std::to_string(state.failures));
    if (e.set == nullptr) return;
    out.Get("corvane_source_info",
            "What the readings come from (source: kernel, simulated, ports), how it was chosen, "
            "and the line every output begins with.")
        .Add({{"source", e.source}, {"chosen_by", e.chosenBy}, {"line", e.sourceLine}}, "1");
    if (!state.readAt) return;
    const double seconds = std::chrono::duration<double>(state.readAt->time_since_epoch()).count();
    out.Get("corvane_last_read_timestamp_seconds",
            "When the served reading began, in seconds since the epoch.")
        .Add({}, Exact(std::round(seconds * 1000) / 1000));
    out.Get("corvane_last_read_duration_seconds", "How long the served reading took.")
        .Add({}, Exact(std::round(state.readSeconds * 1e6) / 1e6));
}

}  // namespace

std::string FormatPrometheus(const Exposition &e) {
    Families families;
    if (e.set != nullptr && e.set->HasGoodReading()) {
        std::vector<const Sensor *> shown;
        for (const Sensor &s : e.set->sensors()) {
            if (!s.hidden && s.state != State::Gone) shown.push_back(&s);
        }
        if (e.hwmonSeries) AddHwmon(*e.set, shown, families);
        AddJudgement(shown, families);
    }
    AddState(e, families);
    return families.Text();
}

}  // namespace corvsense
