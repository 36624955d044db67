#include "format_json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "number_text.h"
#include "valid_utf8.h"

namespace corvsense {

namespace {

using namespace corvane::sensors;

// The object is written into one string, member after member.
struct Writer {
    std::string &out;

    Writer &Raw(std::string_view text) {
        out.append(text);
        return *this;
    }
    // Names come from the chip module, the kernel and the user: made valid
    // UTF-8 first, every control character escaped.
    Writer &String(std::string_view value) {
        if (!unicode::IsValidUtf8(value)) return Escaped(unicode::ValidUtf8(value));
        return Escaped(value);
    }
    Writer &NullOr(const std::string &value) { return value.empty() ? Raw("null") : String(value); }
    Writer &Bool(bool value) { return Raw(value ? "true" : "false"); }
    Writer &Number(float value) { return Raw(std::isfinite(value) ? NumberText(value) : "null"); }
    Writer &Double(double value) { return Raw(std::isfinite(value) ? ReadingText(value) : "null"); }
    Writer &Integer(std::int64_t value) { return Raw(std::to_string(value)); }
    template <typename T, typename F>
    Writer &Optional(const std::optional<T> &value, F format) {
        if (!value) return Raw("null");
        format(*this, *value);
        return *this;
    }
    // "[a,b,...]", each element written by `format`.
    template <typename List, typename F>
    Writer &Array(const List &list, F format) {
        out += '[';
        bool first = true;
        for (const auto &item : list) {
            if (!first) out += ',';
            first = false;
            format(*this, item);
        }
        out += ']';
        return *this;
    }

private:
    // The text between the characters to escape is appended in one piece.
    Writer &Escaped(std::string_view value) {
        out += '"';
        std::size_t from = 0;
        for (std::size_t at = 0; at < value.size(); ++at) {
            const char c = value[at];
            const bool control = static_cast<unsigned char>(c) < 0x20;
            if (!control && c != '"' && c != '\\') continue;
            out.append(value.substr(from, at - from));
            from = at + 1;
            if (control) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += '\\';
                out += c;
            }
        }
        out.append(value.substr(from));
        out += '"';
        return *this;
    }
};

void WriteNumber(Writer &w, float value) { w.Number(value); }
void WriteDouble(Writer &w, double value) { w.Double(value); }
void WriteInteger(Writer &w, std::int32_t value) { w.Integer(value); }
void WriteString(Writer &w, const std::string &value) { w.String(value); }

const char *FanState(std::int32_t rpm) {
    if (rpm == kFanStopped) return "stopped";
    if (rpm == kFanNoCount) return "no_count";
    return "turning";
}

// The chain's own members, after "source" and before "chips".
void BoardMembers(Writer &w, const Snapshot &s) {
    w.Raw(",\"chip\":{\"bus_name\":").String(s.chip.busName);
    w.Raw(",\"chip_id\":").Integer(s.chip.chipId);
    w.Raw(",\"smbus_base\":").Integer(s.chip.smbusBase);
    w.Raw(",\"bridge_type\":").Integer(s.chip.bridgeType).Raw("}");
    w.Raw(",\"status\":").Integer(s.status);
    w.Raw(",\"status_bits\":").Array(s.statusNames, WriteString);
    w.Raw(",\"function_set\":").Array(s.functionSet, WriteInteger);
    w.Raw(",\"voltages\":").Array(s.voltages, [](Writer &e, const VoltageReading &v) {
        e.Raw("{\"name\":").String(NameOf(v.input)).Raw(",\"volts\":").Number(v.volts);
        e.Raw(",\"present\":").Bool(v.present).Raw(",\"low\":").Optional(v.low, WriteNumber);
        e.Raw(",\"high\":").Optional(v.high, WriteNumber).Raw(",\"alarm\":").Bool(v.alarm).Raw("}");
    });
    const auto celsius = [](Writer &e, const Degrees &d) { e.Number(d.celsius); };
    const auto fahrenheit = [](Writer &e, const Degrees &d) { e.Number(d.fahrenheit); };
    w.Raw(",\"temperatures\":").Array(s.temperatures, [&](Writer &e, const TemperatureReading &t) {
        e.Raw("{\"name\":").String(NameOf(t.input)).Raw(",\"celsius\":");
        celsius(e, t.reading);
        e.Raw(",\"fahrenheit\":");
        fahrenheit(e, t.reading);
        e.Raw(",\"low_celsius\":").Optional(t.low, celsius);
        e.Raw(",\"high_celsius\":").Optional(t.high, celsius);
        e.Raw(",\"low_fahrenheit\":").Optional(t.low, fahrenheit);
        e.Raw(",\"high_fahrenheit\":").Optional(t.high, fahrenheit);
        e.Raw(",\"alarm\":").Bool(t.alarm).Raw("}");
    });
    w.Raw(",\"fans\":").Array(s.fans, [](Writer &e, const FanReading &f) {
        e.Raw("{\"name\":").String(NameOf(f.input)).Raw(",\"rpm\":").Integer(f.rpm);
        e.Raw(",\"state\":\"").Raw(FanState(f.rpm)).Raw("\",\"low_rpm\":").Optional(f.low, WriteInteger);
        e.Raw(",\"alarm\":").Bool(f.alarm).Raw("}");
    });
}

void SourceMember(Writer &w, const SetView &view) {
    w.Raw("\"source\":{\"kind\":").String(view.set->Origin());
    w.Raw(",\"simulated\":").Bool(view.Simulated());
    w.Raw(",\"chosen_by\":").NullOr(view.choice.chosenBy);
    w.Raw(",\"no_sensors\":").Bool(view.choice.noSensors);
    w.Raw(",\"line\":").String(view.SourceLine());
    w.Raw(",\"summary\":").String(view.set->Summary());
    if (view.board != nullptr && view.board->source) {
        // The description's members (mode, chip, inputs) after these.
        const std::string described = genport::SourceJson(*view.board->source);
        const auto open = described.find('{');
        const auto kind = described.find(',', open);
        if (open != std::string::npos && kind != std::string::npos) {
            w.Raw(std::string_view(described).substr(kind));
            return;
        }
    }
    w.Raw("}");
}

void Limits(Writer &w, const KernelLimits &k) {
    w.Raw("{\"min\":").Optional(k.min, WriteDouble).Raw(",\"max\":").Optional(k.max, WriteDouble);
    w.Raw(",\"lcrit\":").Optional(k.lcrit, WriteDouble).Raw(",\"crit\":").Optional(k.crit, WriteDouble);
    w.Raw(",\"max_hyst\":").Optional(k.maxHyst, WriteDouble);
    w.Raw(",\"crit_hyst\":").Optional(k.critHyst, WriteDouble);
}

void SensorObject(Writer &w, const SetView &view, const Sensor &s) {
    const Side side = WarningSide(view, s);
    w.Raw("{\"key\":").String(s.key).Raw(",\"chip\":").String(s.chipKey);
    w.Raw(",\"feature\":").String(s.feature).Raw(",\"kind\":").String(KindName(s.kind));
    w.Raw(",\"unit\":").String(UnitOf(s.kind)).Raw(",\"label\":").String(s.label);
    w.Raw(",\"name\":").String(s.name).Raw(",\"value\":").Optional(s.value, WriteDouble);
    w.Raw(",\"state\":").String(StateName(s.state)).Raw(",\"warning\":");
    if (side == Side::None) {
        w.Raw("null");
    } else {
        w.String(SideName(side));
    }
    w.Raw(",\"late\":").Bool(s.late).Raw(",\"fault\":").NullOr(s.fault);
    w.Raw(",\"lowest\":").Optional(s.lowest, WriteDouble);
    w.Raw(",\"highest\":").Optional(s.highest, WriteDouble);
    w.Raw(",\"kernel\":");
    Limits(w, s.kernel);
    w.Raw(",\"alarm\":").Bool((s.alarms & kAlarm) != 0);
    w.Raw(",\"fault\":").Bool((s.alarms & kFaultFlag) != 0).Raw("}");
    const UserSettings &u = s.user;
    w.Raw(",\"user\":{\"low\":").Optional(u.low, WriteDouble).Raw(",\"high\":").Optional(u.high, WriteDouble);
    w.Raw(",\"hold\":").Optional(u.holdSeconds, WriteDouble);
    w.Raw(",\"hysteresis\":").Optional(u.hysteresis, WriteDouble).Raw("}");
    const Thresholds &t = s.thresholds;
    w.Raw(",\"limits\":{\"low\":").Optional(t.low, WriteDouble).Raw(",\"high\":").Optional(t.high, WriteDouble);
    w.Raw(",\"hysteresis\":").Double(t.hysteresis);
    w.Raw(",\"hold\":").Double(static_cast<double>(t.holdMs) / 1000.0).Raw("}}");
}

}  // namespace

std::string FormatJson(const SetView &view) {
    const std::vector<const Sensor *> shown = Shown(view);
    std::string text;
    // About 500 bytes a sensor: one allocation for most readings.
    text.reserve(1024 + 600 * shown.size());
    Writer w{text};
    w.Raw("{\"time\":").String(IsoUtcText(view.time)).Raw(",");
    SourceMember(w, view);
    if (view.board != nullptr) BoardMembers(w, *view.board);
    w.Raw(",\"chips\":").Array(view.set->chips(), [](Writer &e, const Chip &c) {
        e.Raw("{\"key\":").String(c.info.key).Raw(",\"name\":").String(c.info.name);
        e.Raw(",\"driver\":").String(c.info.driver).Raw(",\"adapter\":").String(c.info.adapter);
        e.Raw(",\"directory\":").String(c.info.directory);
        e.Raw(",\"present\":").Bool(c.present).Raw("}");
    });
    w.Raw(",\"sensors\":").Array(shown, [&](Writer &e, const Sensor *s) { SensorObject(e, view, *s); });
    w.Raw("}\n");
    return text;
}

}  // namespace corvsense
