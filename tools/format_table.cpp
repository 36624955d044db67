#include "format_table.h"

#include <cstdio>

namespace corvsense {

namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Hex(std::uint32_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string RightAligned(std::string value, std::size_t width) {
    if (value.size() < width) value.insert(0, width - value.size(), ' ');
    return value;
}

std::string NameCell(const std::string &name) {
    std::string cell = "  " + name;
    cell.resize(std::max<std::size_t>(cell.size(), 14), ' ');
    return cell;
}

std::string RowEnd(bool alarm) { return alarm ? "  ALARM\n" : "\n"; }

std::string FanText(std::int32_t rpm) {
    if (rpm == kFanStopped) return "stopped";
    if (rpm == kFanNoCount) return "no count";
    return std::to_string(rpm) + " rpm";
}

}  // namespace

std::string FormatTable(const Snapshot &s, TemperatureScale scale) {
    const bool fahrenheit = scale == TemperatureScale::Fahrenheit;
    auto volts = [](const std::optional<float> &v) { return v ? Fixed(*v, 3) + " V" : "-"; };
    auto degrees = [&](const std::optional<Degrees> &d) {
        if (!d) return std::string("-");
        return fahrenheit ? Fixed(d->fahrenheit, 1) + " F" : Fixed(d->celsius, 1) + " C";
    };

    std::string text = "Chip      " + s.chip.busName + ", chip ID " +
                       Hex(static_cast<std::uint32_t>(s.chip.chipId), 2) + ", SMBus base " +
                       Hex(s.chip.smbusBase, 4) + "\n";
    if (s.source) text += "Source    " + genport::SourceSummary(*s.source) + "\n";
    text += "Status    " + Hex(static_cast<std::uint32_t>(s.status), 4);
    for (std::size_t i = 0; i < s.statusNames.size(); ++i)
        text += (i == 0 ? " (" : ", ") + s.statusNames[i];
    text += s.statusNames.empty() ? "\n\n" : ")\n\n";

    text += "Voltage         reading        low       high\n";
    for (const VoltageReading &v : s.voltages) {
        text += NameCell(NameOf(v.input)) + RightAligned(v.present ? Fixed(v.volts, 3) + " V" : "N/A", 9) +
                RightAligned(volts(v.low), 11) + RightAligned(volts(v.high), 11) + RowEnd(v.alarm);
    }
    text += "\nTemperature     reading        low       high\n";
    for (const TemperatureReading &t : s.temperatures) {
        text += NameCell(NameOf(t.input)) + RightAligned(degrees(t.reading), 8) +
                RightAligned(degrees(t.low), 11) + RightAligned(degrees(t.high), 11) +
                RowEnd(t.alarm);
    }
    text += "\nFan             reading        low\n";
    for (const FanReading &f : s.fans) {
        text += NameCell(NameOf(f.input)) + RightAligned(FanText(f.rpm), 10) +
                RightAligned(f.low ? std::to_string(*f.low) + " rpm" : "-", 11) + RowEnd(f.alarm);
    }
    if (s.source) text += genport::SourceInputs(*s.source);
    return text;
}

}  // namespace corvsense
