#include "format_json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "number_text.h"
#include "valid_utf8.h"

namespace corvsense {

namespace {

using namespace corvane::sensors;

std::string Number(float value) { return std::isfinite(value) ? NumberText(value) : "null"; }

std::string Double(double value) { return std::isfinite(value) ? ReadingText(value) : "null"; }

// Names come from the chip module, the kernel and the user: made valid
// UTF-8 first, every control character escaped.
std::string String(std::string_view value) {
    std::string text = "\"";
    for (const char c : unicode::ValidUtf8(value)) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string NullOr(const std::string &value) { return value.empty() ? "null" : String(value); }

const char *Bool(bool value) { return value ? "true" : "false"; }

template <typename T, typename F>
std::string Optional(const std::optional<T> &value, F format) {
    return value ? format(*value) : std::string("null");
}

// "[a,b,...]" of each element's text.
template <typename List, typename F>
std::string Array(const List &list, F format) {
    std::string text = "[";
    for (const auto &item : list) text += (text.size() > 1 ? "," : "") + format(item);
    return text + "]";
}

std::string Integer(std::int32_t value) { return std::to_string(value); }

const char *FanState(std::int32_t rpm) {
    if (rpm == kFanStopped) return "stopped";
    if (rpm == kFanNoCount) return "no_count";
    return "turning";
}

// The chain's own members, after "source" and before "chips".
std::string BoardMembers(const Snapshot &s) {
    std::string text = ",\"chip\":{\"bus_name\":" + String(s.chip.busName) +
                       ",\"chip_id\":" + Integer(s.chip.chipId) +
                       ",\"smbus_base\":" + std::to_string(s.chip.smbusBase) +
                       ",\"bridge_type\":" + std::to_string(s.chip.bridgeType) + "}";
    text += ",\"status\":" + Integer(s.status);
    text += ",\"status_bits\":" + Array(s.statusNames, String);
    text += ",\"function_set\":" + Array(s.functionSet, Integer);
    text += ",\"voltages\":" + Array(s.voltages, [](const VoltageReading &v) {
                return "{\"name\":" + String(NameOf(v.input)) + ",\"volts\":" + Number(v.volts) +
                       ",\"present\":" + Bool(v.present) + ",\"low\":" + Optional(v.low, Number) +
                       ",\"high\":" + Optional(v.high, Number) + ",\"alarm\":" + Bool(v.alarm) +
                       "}";
            });
    auto celsius = [](const Degrees &d) { return Number(d.celsius); };
    auto fahrenheit = [](const Degrees &d) { return Number(d.fahrenheit); };
    text += ",\"temperatures\":" + Array(s.temperatures, [&](const TemperatureReading &t) {
                return "{\"name\":" + String(NameOf(t.input)) + ",\"celsius\":" + celsius(t.reading) +
                       ",\"fahrenheit\":" + fahrenheit(t.reading) +
                       ",\"low_celsius\":" + Optional(t.low, celsius) +
                       ",\"high_celsius\":" + Optional(t.high, celsius) +
                       ",\"low_fahrenheit\":" + Optional(t.low, fahrenheit) +
                       ",\"high_fahrenheit\":" + Optional(t.high, fahrenheit) +
                       ",\"alarm\":" + Bool(t.alarm) + "}";
            });
    text += ",\"fans\":" + Array(s.fans, [](const FanReading &f) {
                return "{\"name\":" + String(NameOf(f.input)) + ",\"rpm\":" + Integer(f.rpm) +
                       ",\"state\":\"" + FanState(f.rpm) + "\",\"low_rpm\":" +
                       Optional(f.low, Integer) + ",\"alarm\":" + Bool(f.alarm) + "}";
            });
    return text;
}

std::string SourceMember(const SetView &view) {
    std::string text = "\"source\":";
    std::string own = "\"kind\":" + String(view.set->Origin()) +
                      ",\"simulated\":" + Bool(view.Simulated()) +
                      ",\"chosen_by\":" + NullOr(view.choice.chosenBy) +
                      ",\"no_sensors\":" + Bool(view.choice.noSensors) +
                      ",\"line\":" + String(view.SourceLine()) +
                      ",\"summary\":" + String(view.set->Summary());
    if (view.board != nullptr && view.board->source) {
        // The description's members (mode, chip, inputs) after these.
        std::string described = genport::SourceJson(*view.board->source);
        const auto open = described.find('{');
        const auto kind = described.find(',', open);
        if (open != std::string::npos && kind != std::string::npos)
            return text + "{" + own + described.substr(kind);
    }
    return text + "{" + own + "}";
}

std::string Limits(const KernelLimits &k) {
    return "{\"min\":" + Optional(k.min, Double) + ",\"max\":" + Optional(k.max, Double) +
           ",\"lcrit\":" + Optional(k.lcrit, Double) + ",\"crit\":" + Optional(k.crit, Double) +
           ",\"max_hyst\":" + Optional(k.maxHyst, Double) +
           ",\"crit_hyst\":" + Optional(k.critHyst, Double);
}

std::string SensorObject(const SetView &view, const Sensor &s) {
    const Side side = WarningSide(view, s);
    std::string text = "{\"key\":" + String(s.key) + ",\"chip\":" + String(s.chipKey) +
                       ",\"feature\":" + String(s.feature) + ",\"kind\":" + String(KindName(s.kind)) +
                       ",\"unit\":" + String(UnitOf(s.kind)) + ",\"label\":" + String(s.label) +
                       ",\"name\":" + String(s.name) + ",\"value\":" + Optional(s.value, Double) +
                       ",\"state\":" + String(StateName(s.state)) + ",\"warning\":" +
                       (side == Side::None ? std::string("null") : String(SideName(side))) +
                       ",\"late\":" + Bool(s.late) + ",\"fault\":" + NullOr(s.fault) +
                       ",\"lowest\":" + Optional(s.lowest, Double) +
                       ",\"highest\":" + Optional(s.highest, Double);
    text += ",\"kernel\":" + Limits(s.kernel) + ",\"alarm\":" + Bool((s.alarms & kAlarm) != 0) +
            ",\"fault\":" + Bool((s.alarms & kFaultFlag) != 0) + "}";
    const UserSettings &u = s.user;
    text += ",\"user\":{\"low\":" + Optional(u.low, Double) + ",\"high\":" + Optional(u.high, Double) +
            ",\"hold\":" + Optional(u.holdSeconds, Double) +
            ",\"hysteresis\":" + Optional(u.hysteresis, Double) + "}";
    const Thresholds &t = s.thresholds;
    text += ",\"limits\":{\"low\":" + Optional(t.low, Double) + ",\"high\":" + Optional(t.high, Double) +
            ",\"hysteresis\":" + Double(t.hysteresis) +
            ",\"hold\":" + Double(static_cast<double>(t.holdMs) / 1000.0) + "}}";
    return text;
}

}  // namespace

std::string FormatJson(const SetView &view) {
    std::string text = "{\"time\":" + String(IsoUtcText(view.time)) + "," + SourceMember(view);
    if (view.board != nullptr) text += BoardMembers(*view.board);
    text += ",\"chips\":" + Array(view.set->chips(), [](const Chip &c) {
                return "{\"key\":" + String(c.info.key) + ",\"name\":" + String(c.info.name) +
                       ",\"driver\":" + String(c.info.driver) + ",\"adapter\":" + String(c.info.adapter) +
                       ",\"directory\":" + String(c.info.directory) +
                       ",\"present\":" + Bool(c.present) + "}";
            });
    text += ",\"sensors\":" +
            Array(Shown(view), [&](const Sensor *s) { return SensorObject(view, *s); });
    return text + "}\n";
}

}  // namespace corvsense
