#include "format_json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "number_text.h"
#include "valid_utf8.h"

namespace corvsense {

namespace {

std::string Number(float value) { return std::isfinite(value) ? NumberText(value) : "null"; }

// Names come from the chip module and the kernel: made valid UTF-8 first.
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

}  // namespace

std::string FormatJson(const Snapshot &s) {
    std::string text = "{\"time\":" + String(IsoUtcText(s.time));
    text += ",\"chip\":{\"bus_name\":" + String(s.chip.busName) +
            ",\"chip_id\":" + Integer(s.chip.chipId) +
            ",\"smbus_base\":" + std::to_string(s.chip.smbusBase) +
            ",\"bridge_type\":" + std::to_string(s.chip.bridgeType) + "}";
    if (s.source) text += "," + genport::SourceJson(*s.source);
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
    return text + "}\n";
}

}  // namespace corvsense
