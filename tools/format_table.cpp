#include "format_table.h"

#include <algorithm>
#include <cstdio>

namespace corvsense {

namespace {

using namespace corvane::sensors;

std::string Hex(std::uint32_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Columns counted in characters, not bytes ("°" is two bytes).
std::size_t Width(const std::string &text) {
    std::size_t width = 0;
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t have = Width(text);
    if (have < width) text.append(width - have, ' ');
    return text;
}

std::string RightAligned(std::string text, std::size_t width) {
    const std::size_t have = Width(text);
    if (have < width) text.insert(0, width - have, ' ');
    return text;
}

std::string Limits(const Sensor &s, TemperatureScale scale) {
    std::vector<std::string> parts;
    auto add = [&](const char *name, const std::optional<double> &value) {
        if (value) parts.push_back(std::string(name) + " = " + ValueText(s.kind, *value, scale));
    };
    std::vector<std::string> own;
    if (s.user.low) own.push_back("low = " + ValueText(s.kind, *s.user.low, scale));
    if (s.user.high) own.push_back("high = " + ValueText(s.kind, *s.user.high, scale));
    std::string text;
    for (const std::string &part : own) text += (text.empty() ? "" : ", ") + part;
    if (!text.empty()) text += " yours";
    const KernelLimits &k = s.kernel;
    add("min", k.min);
    add("max", k.max);
    add("lcrit", k.lcrit);
    add("crit", k.crit);
    add("max_hyst", k.maxHyst);
    add("crit_hyst", k.critHyst);
    for (const std::string &part : parts) text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? text : "(" + text + ")";
}

std::string Mark(const SetView &view, const Sensor &s) {
    if (s.state == State::Gone) return {};
    if (s.state == State::Fault) return "FAULT (" + DisplayText(s.fault, 80) + ")";
    std::string mark;
    // An intrusion latch found set: as sensors shows it, no warning.
    if (s.state == State::Latched) mark = "ALARM (latched)";
    switch (WarningSide(view, s)) {
    case Side::High:
        mark = s.kind == Kind::Intrusion ? "WARNING (opened)"
                                         : "WARNING (above " + ValueText(s.kind, *s.thresholds.high, view.scale) + ")";
        break;
    case Side::Low:
        mark = s.kind == Kind::Fan && s.value && *s.value <= 0
                   ? "WARNING (stopped)"
                   : "WARNING (below " + ValueText(s.kind, *s.thresholds.low, view.scale) + ")";
        break;
    case Side::None:
        if (mark.empty() && (s.alarms & kAlarm) != 0) mark = "ALARM";
        break;
    }
    if (s.late) mark += mark.empty() ? "(late)" : " (late)";
    return mark;
}

}  // namespace

std::string FormatTable(const SetView &view) {
    std::string text = "Source    " + view.SourceLine() + "\n";
    if (view.board != nullptr) {
        const Snapshot &b = *view.board;
        text += "Chip      " + b.chip.busName + ", chip ID " +
                Hex(static_cast<std::uint32_t>(b.chip.chipId), 2) + ", SMBus base " +
                Hex(b.chip.smbusBase, 4) + "\n";
        text += "Status    " + Hex(static_cast<std::uint32_t>(b.status), 4);
        for (std::size_t i = 0; i < b.statusNames.size(); ++i)
            text += (i == 0 ? " (" : ", ") + b.statusNames[i];
        text += b.statusNames.empty() ? "\n" : ")\n";
    }
    const std::vector<const Sensor *> shown = Shown(view);
    if (shown.empty()) text += "\nNo sensor to show.\n";
    for (const Chip &chip : view.set->chips()) {
        std::vector<const Sensor *> mine;
        for (const Sensor *s : shown)
            if (s->chipKey == chip.info.key) mine.push_back(s);
        if (mine.empty()) continue;
        text += "\n" + DisplayText(chip.info.name, 64) + " (" + chip.info.key + ")" +
                (chip.present ? "" : ": gone") + "\n";
        if (!chip.info.adapter.empty()) text += "Adapter: " + DisplayText(chip.info.adapter, 64) + "\n";
        std::size_t nameWidth = 12, featureWidth = 6;
        for (const Sensor *s : mine) {
            nameWidth = std::max(nameWidth, Width(DisplayText(s->name)));
            featureWidth = std::max(featureWidth, s->feature.size());
        }
        for (const Sensor *s : mine) {
            std::string value = s->state == State::Gone ? "gone"
                                : s->value          ? ValueText(s->kind, *s->value, view.scale)
                                                    : "n/a";
            std::string line = Padded(DisplayText(s->name), nameWidth) + "  " +
                               Padded(s->feature, featureWidth) + RightAligned(value, 13);
            const std::string limits = Limits(*s, view.scale);
            if (!limits.empty()) line += "  " + limits;
            const std::string mark = Mark(view, *s);
            if (!mark.empty()) line += "  " + mark;
            text += line + "\n";
        }
    }
    if (view.board != nullptr && view.board->source) text += genport::SourceInputs(*view.board->source);
    return text;
}

std::string FormatList(const SetView &view) {
    std::size_t keyWidth = 0;
    for (const Sensor &s : view.set->sensors()) keyWidth = std::max(keyWidth, s.key.size());
    std::string text;
    for (const Sensor &s : view.set->sensors()) {
        text += Padded(s.key, keyWidth) + "  " + Padded(std::string(KindName(s.kind)), 11) + "  " +
                DisplayText(s.name, 128) + (s.hidden ? "  (hidden)" : "") + "\n";
    }
    return text;
}

}  // namespace corvsense
