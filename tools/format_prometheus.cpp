#include "format_prometheus.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include "alarms.h"
#include "number_text.h"
#include "valid_utf8.h"

namespace corvsense {

namespace {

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
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A reading as the chip resolves it (no single-precision noise).
std::string Reading(float value) {
    return std::isfinite(value) ? NumberText(value) : Value(static_cast<double>(value));
}

// One metric family: its HELP and TYPE, then its series, written straight
// into one text (a scrape formats about a hundred series). A series whose
// labels the family has already (two channels on one sensor) is left out.
struct Family {
    Family(const char *familyName, const char *helpText, const char *typeName = "gauge")
        : name(familyName), help(helpText), type(typeName) {}

    const char *name;
    const char *help;
    const char *type;
    std::string body;
    std::vector<std::pair<std::size_t, std::size_t>> series;  // name and labels in `body`

    // False when the family has a series with these labels already.
    bool Add(Labels labels, std::string_view value) {
        const std::size_t start = body.size();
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
        const std::string_view key(body.data() + start, body.size() - start);
        for (const auto &[at, length] : series) {
            if (std::string_view(body.data() + at, length) == key) {
                body.resize(start);
                return false;
            }
        }
        series.emplace_back(start, key.size());
        body += ' ';
        body += value;
        body += '\n';
        return true;
    }
    // A sensor's series, and a panel row's (its sensor and channel).
    bool Add(const SensorName &n, std::string_view value) {
        return Add({{"chip", n.chip}, {"sensor", n.sensor}}, value);
    }
    bool Add(const SensorName &n, std::string_view channel, std::string_view value) {
        return Add({{"chip", n.chip}, {"sensor", n.sensor}, {"channel", channel}}, value);
    }
};

const std::optional<SensorName> &NameAt(const std::vector<std::optional<SensorName>> &names,
                                         std::size_t i) {
    static const std::optional<SensorName> kNone;
    return i < names.size() ? names[i] : kNone;
}

bool ChassisOpen(const Snapshot &s) {
    return std::find(s.statusNames.begin(), s.statusNames.end(), kChassisIntrusion) !=
           s.statusNames.end();
}

// The chip's readings, limits and alarms as node_exporter's hwmon collector
// publishes them (the HELP texts are its own).
void AddHwmon(const Snapshot &s, const ChannelNames &names, std::vector<Family> &out) {
    Family chipNames{"node_hwmon_chip_names", "Annotation metric for human-readable chip names"};
    Family label{"node_hwmon_sensor_label", "Label for given chip and sensor"};
    Family inVolts{"node_hwmon_in_volts", "Hardware monitor for voltage (input)"};
    Family inMin{"node_hwmon_in_min_volts", "Hardware monitor for voltage (min)"};
    Family inMax{"node_hwmon_in_max_volts", "Hardware monitor for voltage (max)"};
    Family inAlarm{"node_hwmon_in_alarm", "Hardware sensor alarm status (in)"};
    Family temp{"node_hwmon_temp_celsius", "Hardware monitor for temperature (input)"};
    Family tempMax{"node_hwmon_temp_max_celsius", "Hardware monitor for temperature (max)"};
    Family tempHyst{"node_hwmon_temp_max_hyst_celsius",
                    "Hardware monitor for temperature (max_hyst)"};
    Family tempAlarm{"node_hwmon_temp_alarm", "Hardware sensor alarm status (temp)"};
    Family fan{"node_hwmon_fan_rpm", "Hardware monitor for fan revolutions per minute (input)"};
    Family fanMin{"node_hwmon_fan_min_rpm", "Hardware monitor for fan revolutions per minute (min)"};
    Family fanAlarm{"node_hwmon_fan_alarm", "Hardware sensor alarm status (fan)"};
    Family intrusion{"node_hwmon_intrusion_alarm", "Hardware sensor alarm status (intrusion)"};

    for (const ChipName &chip : names.chips)
        chipNames.Add({{"chip", chip.chip}, {"chip_name", chip.name}}, "1");
    auto addLabel = [&](const SensorName &name) {
        if (!name.label.empty())
            label.Add({{"chip", name.chip}, {"label", name.label}, {"sensor", name.sensor}}, "1");
    };
    for (std::size_t i = 0; i < s.voltages.size(); ++i) {
        const auto &name = NameAt(names.voltages, i);
        if (!name) continue;
        const VoltageReading &v = s.voltages[i];
        // The other processor's core voltage is the same input: once.
        if (!inVolts.Add(*name, Reading(v.volts))) continue;
        addLabel(*name);
        if (v.low) inMin.Add(*name, Reading(*v.low));
        if (v.high) inMax.Add(*name, Reading(*v.high));
        inAlarm.Add(*name, v.alarm ? "1" : "0");
    }
    for (std::size_t i = 0; i < s.temperatures.size(); ++i) {
        const auto &name = NameAt(names.temperatures, i);
        if (!name) continue;
        const TemperatureReading &t = s.temperatures[i];
        addLabel(*name);
        temp.Add(*name, Reading(t.reading.celsius));
        if (t.high) tempMax.Add(*name, Reading(t.high->celsius));
        if (t.low) tempHyst.Add(*name, Reading(t.low->celsius));
        tempAlarm.Add(*name, t.alarm ? "1" : "0");
    }
    for (std::size_t i = 0; i < s.fans.size(); ++i) {
        const auto &name = NameAt(names.fans, i);
        if (!name) continue;
        const FanReading &f = s.fans[i];
        addLabel(*name);
        // The kernel reports a fan too slow to count, or without a count, as 0 rpm.
        fan.Add(*name, std::to_string(f.rpm > 0 ? f.rpm : 0));
        if (f.low) fanMin.Add(*name, std::to_string(*f.low));
        fanAlarm.Add(*name, f.alarm ? "1" : "0");
    }
    if (names.intrusion)
        intrusion.Add(*names.intrusion, ChassisOpen(s) ? "1" : "0");
    for (Family *family : {&chipNames, &fanAlarm, &fanMin, &fan, &inAlarm, &inMax, &inMin,
                           &inVolts, &intrusion, &label, &tempAlarm, &temp, &tempMax, &tempHyst})
        out.push_back(std::move(*family));
}

// What node_exporter lacks: both processors' core voltages, the latch and
// the user's limits with the warning list's alarms.
void AddReadingExtras(const Snapshot &s, const Exposition &e, std::vector<Family> &out) {
    Family vcore{"corvane_processor_vcore_volts",
                 "Core voltage of each processor (the chip's core-voltage input, switched "
                 "between the processors); an empty socket is left out."};
    Family chassis{"corvane_chassis_intrusion",
                   "The chassis-intrusion latch: 1 once the case was opened, until it is cleared."};
    for (std::size_t i = 0; i < s.voltages.size(); ++i) {
        const int processor = catalog::Of(s.voltages[i].input).processor;
        const auto &name = NameAt(e.names->voltages, i);
        if (processor < 0 || !name || !s.voltages[i].present) continue;
        vcore.Add({{"chip", name->chip}, {"sensor", name->sensor},
                   {"processor", processor == 0 ? "1" : "2"}},
                  Reading(s.voltages[i].volts));
    }
    chassis.Add({}, ChassisOpen(s) ? "1" : "0");
    out.push_back(std::move(vcore));
    out.push_back(std::move(chassis));
    if (e.user == nullptr) return;

    Family inMin{"corvane_user_in_min_volts",
                 "The user's low limit of a voltage row of the monitor's panel (limtab.dat)."};
    Family inMax{"corvane_user_in_max_volts",
                 "The user's high limit of a voltage row of the monitor's panel (limtab.dat)."};
    Family inAlarm{"corvane_user_in_alarm",
                   "1 while the voltage row's warning is in the monitor's warning list."};
    Family tempMax{"corvane_user_temp_max_celsius",
                   "The user's high limit of a temperature row of the monitor's panel (limtab.dat)."};
    Family tempAlarm{"corvane_user_temp_alarm",
                     "1 while the temperature row's warning is in the monitor's warning list."};
    Family fanMin{"corvane_user_fan_min_rpm",
                  "The user's low limit of a fan row of the monitor's panel (limtab.dat)."};
    Family fanAlarm{"corvane_user_fan_alarm",
                    "1 while the fan row's warning (below its limit, or not turning) is in the "
                    "monitor's warning list."};
    for (const UserRow &row : *e.user) {
        const char *alarm = row.alarm ? "1" : "0";
        if (row.kind == ChannelKind::Voltage) {
            const auto &name = NameAt(e.names->voltages, row.channel);
            if (!name || row.channel >= s.voltages.size()) continue;
            const std::string channel = NameOf(s.voltages[row.channel].input);
            if (row.min) inMin.Add(*name, channel, Value(*row.min));
            if (row.max) inMax.Add(*name, channel, Value(*row.max));
            inAlarm.Add(*name, channel, alarm);
        } else if (row.kind == ChannelKind::Temperature) {
            const auto &name = NameAt(e.names->temperatures, row.channel);
            if (!name || row.channel >= s.temperatures.size()) continue;
            const std::string channel = NameOf(s.temperatures[row.channel].input);
            if (row.max) tempMax.Add(*name, channel, Value(*row.max));
            tempAlarm.Add(*name, channel, alarm);
        } else {
            const auto &name = NameAt(e.names->fans, row.channel);
            if (!name || row.channel >= s.fans.size()) continue;
            const std::string channel = NameOf(s.fans[row.channel].input);
            if (row.min) fanMin.Add(*name, channel, Value(*row.min));
            fanAlarm.Add(*name, channel, alarm);
        }
    }
    for (Family *family : {&inMin, &inMax, &inAlarm, &tempMax, &tempAlarm, &fanMin, &fanAlarm})
        out.push_back(std::move(*family));
}

void AddState(const Exposition &e, std::vector<Family> &out) {
    const ExporterState &state = e.state;
    Family up{"corvane_up", "1 when the latest reading of the chip succeeded, 0 when it failed "
                            "(the last good reading is served)."};
    up.Add({}, state.up ? "1" : "0");
    out.push_back(std::move(up));
    Family reads{"corvane_reads_total", "Readings of the chip attempted.", "counter"};
    reads.Add({}, std::to_string(state.reads));
    out.push_back(std::move(reads));
    Family failures{"corvane_read_failures_total", "Readings of the chip that failed.", "counter"};
    failures.Add({}, std::to_string(state.failures));
    out.push_back(std::move(failures));
    if (e.snapshot == nullptr) return;

    const Snapshot &s = *e.snapshot;
    Family source{"corvane_source_info",
                  "What the readings come from: the simulated board, the chip's ports, or the "
                  "kernel's sensors."};
    source.Add({{"source", state.source}, {"chip", s.source ? s.source->chip : std::string()}},
               "1");
    out.push_back(std::move(source));
    Family time{"corvane_last_read_timestamp_seconds",
                "When the served reading began, in seconds since the epoch."};
    const double seconds =
        std::chrono::duration<double>(s.time.time_since_epoch()).count();
    time.Add({}, Value(std::round(seconds * 1000) / 1000));
    out.push_back(std::move(time));
    Family duration{"corvane_last_read_duration_seconds", "How long the served reading took."};
    duration.Add({}, Value(std::round(state.readSeconds * 1e6) / 1e6));
    out.push_back(std::move(duration));
}

}  // namespace

std::string SourceKind(const Snapshot &snapshot) {
    if (!snapshot.source) return "ports";
    return snapshot.source->source;
}

std::string FormatPrometheus(const Exposition &e) {
    std::vector<Family> families;
    if (e.snapshot != nullptr && e.names != nullptr) {
        if (e.hwmonSeries) AddHwmon(*e.snapshot, *e.names, families);
        AddReadingExtras(*e.snapshot, e, families);
    }
    AddState(e, families);
    std::string text;
    text.reserve(16384);
    for (const Family &family : families) {
        if (family.series.empty()) continue;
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

}  // namespace corvsense
