#include "user_settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/directory.h"

namespace corvane::sensors {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFields[] = {"name", "hidden", "low", "high", "hold", "hysteresis"};
constexpr std::size_t kExcerptBytes = 40;

bool IsField(std::string_view key) {
    for (const std::string_view field : kFields) {
        if (key == field) return true;
    }
    return false;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The longest prefix of at most `limit` bytes that ends on a whole UTF-8
// sequence.
std::string_view CutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A piece of the file for a message: one line, bounded.
std::string Excerpt(std::string_view text) {
    std::string out(CutUtf8(text, kExcerptBytes));
    for (char &c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (out.size() < text.size()) out += "...";
    return out;
}

std::string Number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A decimal number as the file writes it, whatever the locale: a point,
// an optional sign and exponent. The reason in *why when it is none.
std::optional<double> ParseNumber(std::string_view text, std::string *why) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        *why = "the number is too large";
        return std::nullopt;
    }
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        *why = text.find(',') != std::string_view::npos ? "not a number (write a point: 1.5)"
                                                         : "not a number";
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        *why = "not a finite number";
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseFlag(std::string_view text) {
    const std::string word = Lower(text);
    if (word == "yes" || word == "true" || word == "on" || word == "1") return true;
    if (word == "no" || word == "false" || word == "off" || word == "0") return false;
    return std::nullopt;
}

// Control characters (a tab, or a line break a caller handed in) would
// break the line: each becomes a space.
std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

// A name's value: plain, or in double quotes with \" and \\ escaped.
std::string ParseName(std::string_view value, std::string *problem) {
    if (value.empty() || value.front() != '"') return OneLine(value);
    std::string name;
    std::size_t i = 1;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
            name.push_back(value[++i]);
        } else if (c == '"') {
            break;
        } else {
            name.push_back(c);
        }
    }
    if (i >= value.size()) {
        *problem = "the name's closing quote is missing; the rest of the line is taken";
    } else if (!Trim(value.substr(i + 1)).empty()) {
        *problem = "text after the name's closing quote is ignored";
    }
    return OneLine(name);
}

std::string FormatName(std::string_view name) {
    const bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                       name.front() != '"' && name.find('\\') == std::string_view::npos &&
                       name.find('"') == std::string_view::npos;
    if (plain) return std::string(name);
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::optional<std::string> FieldText(std::string_view field, const UserSettings &s) {
    if (field == "name") return s.name ? std::optional(FormatName(*s.name)) : std::nullopt;
    if (field == "hidden") return s.hidden ? std::optional<std::string>("yes") : std::nullopt;
    if (field == "low") return s.low ? std::optional(Number(*s.low)) : std::nullopt;
    if (field == "high") return s.high ? std::optional(Number(*s.high)) : std::nullopt;
    if (field == "hold") return s.holdSeconds ? std::optional(Number(*s.holdSeconds)) : std::nullopt;
    if (field == "hysteresis") {
        return s.hysteresis ? std::optional(Number(*s.hysteresis)) : std::nullopt;
    }
    return std::nullopt;
}

bool FieldEqual(std::string_view field, const UserSettings &a, const UserSettings &b) {
    if (field == "name") return a.name == b.name;
    if (field == "hidden") return a.hidden == b.hidden;
    if (field == "low") return a.low == b.low;
    if (field == "high") return a.high == b.high;
    if (field == "hold") return a.holdSeconds == b.holdSeconds;
    if (field == "hysteresis") return a.hysteresis == b.hysteresis;
    return true;
}

bool IsDefault(const UserSettings &s) { return s == UserSettings{}; }

// Applies one known key's value to `s`; a problem (completing
// "<file>:<line>: ") when the value cannot be taken.
std::string Apply(std::string_view field, std::string_view value, Kind kind, UserSettings &s) {
    const std::string said = std::string(field) + " = " + Excerpt(value) + ": ";
    if (field == "name") {
        std::string problem;
        std::string name = ParseName(value, &problem);
        if (name.size() > kMaxNameBytes) {
            const std::size_t full = name.size();
            name = std::string(CutUtf8(name, kMaxNameBytes));
            problem = "the name is " + std::to_string(full) + " bytes long; its first " +
                      std::to_string(name.size()) + " are taken";
        }
        if (name.empty()) {
            s.name.reset();
        } else {
            s.name = std::move(name);
        }
        return problem.empty() ? std::string() : "name: " + problem;
    }
    if (field == "hidden") {
        const std::optional<bool> flag = ParseFlag(value);
        if (!flag) return said + "not yes or no";
        s.hidden = *flag;
        return {};
    }
    std::string why;
    const std::optional<double> number = ParseNumber(value, &why);
    if (!number) return said + why;
    UserSettings one;
    if (field == "low") one.low = number;
    if (field == "high") one.high = number;
    if (field == "hold") one.holdSeconds = number;
    if (field == "hysteresis") one.hysteresis = number;
    if (const std::string wrong = CheckUserSettings(kind, one); !wrong.empty()) {
        return said + wrong;
    }
    if (field == "low") s.low = number;
    if (field == "high") s.high = number;
    if (field == "hold") s.holdSeconds = number;
    if (field == "hysteresis") s.hysteresis = number;
    return {};
}

}  // namespace

std::string SettingsPathIn(const std::string &configHome) {
    return configHome + "/corvane/sensors.conf";
}

SettingsDocument SettingsDocument::Parse(std::string_view text, std::string_view fileName,
                                         std::vector<std::string> *problems) {
    SettingsDocument doc;
    doc.sections_.push_back(Section{});  // the lines before the first section
    std::map<std::string, int> firstLine;  // a sensor key's first section header
    int sectionStart = 0;
    auto say = [&](int line, const std::string &what) {
        if (problems != nullptr) {
            problems->push_back(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
        }
    };
    // The pair check once a section's lines are all read.
    auto close = [&]() {
        Section &section = doc.sections_.back();
        if (section.key.empty()) return;
        UserSettings &s = doc.settings_[section.key];
        if (s.low && s.high && !(*s.low < *s.high)) {
            say(sectionStart, "[" + Excerpt(section.key) + "]: low " + Number(*s.low) +
                                  " is not below high " + Number(*s.high) + "; both are ignored");
            s.low.reset();
            s.high.reset();
        }
        section.read = s;
    };

    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Section *section = &doc.sections_.back();
        const std::string_view line = Trim(raw);
        if (raw.find('\0') != std::string_view::npos) {
            say(number, "the line holds a NUL byte; it is kept but not read");
            section->lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            section->lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                say(number, "not a section header (no closing ']'): " + Excerpt(line));
                section->lines.push_back(Line{{}, std::string(raw)});
                continue;
            }
            close();
            Section next;
            next.header = std::string(raw);
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (SplitSensorKey(name, nullptr, nullptr)) {
                next.key = name;
                if (const auto seen = firstLine.find(name); seen != firstLine.end()) {
                    say(number, "[" + Excerpt(name) + "] appears again (first at line " +
                                    std::to_string(seen->second) + "); its settings add to it");
                } else {
                    firstLine[name] = number;
                }
            } else {
                say(number, "[" + Excerpt(name) +
                                "] is not a sensor key (chip/feature, such as "
                                "platform_coretemp_0/temp2); its lines are kept but not read");
            }
            doc.sections_.push_back(std::move(next));
            sectionStart = number;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            say(number, "not a setting (key = value): " + Excerpt(line));
            section->lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string_view value = Trim(line.substr(equals + 1));
        section->lines.push_back(Line{key, std::string(raw)});
        if (section->header.empty()) {
            say(number, "a setting outside a section: " + Excerpt(line));
            continue;
        }
        if (section->key.empty()) continue;  // said at its header
        if (!IsField(key)) {
            say(number, "unknown key '" + Excerpt(key) + "' (kept)");
            continue;
        }
        std::string feature;
        SplitSensorKey(section->key, nullptr, &feature);
        const Kind kind = *KindOfFeature(feature);
        if (const std::string problem = Apply(key, value, kind, doc.settings_[section->key]);
            !problem.empty()) {
            say(number, problem);
        }
    }
    close();
    // Sections that hold only defaults still name a sensor; a key without
    // any setting is no entry.
    for (auto it = doc.settings_.begin(); it != doc.settings_.end();) {
        it = IsDefault(it->second) ? doc.settings_.erase(it) : std::next(it);
    }
    return doc;
}

const UserSettings *SettingsDocument::Find(std::string_view key) const {
    const auto it = settings_.find(std::string(key));
    return it == settings_.end() ? nullptr : &it->second;
}

void SettingsDocument::Set(const std::string &key, const UserSettings &settings) {
    UserSettings s = settings;
    if (s.name) s.name = OneLine(*s.name);
    if (IsDefault(s)) {
        settings_.erase(key);
    } else {
        settings_[key] = s;
    }
}

std::string SettingsDocument::Format() const {
    static const UserSettings kDefaults;
    std::string out;
    std::map<std::string, std::map<std::string_view, bool>> written;  // key -> field -> done
    auto emit = [&out](std::string_view field, const std::string &value) {
        out.append(field).append(" = ").append(value).append("\n");
    };
    bool any = false;
    for (const Section &section : sections_) {
        const UserSettings *current = section.key.empty() ? nullptr : Find(section.key);
        const UserSettings &now = current != nullptr ? *current : kDefaults;
        const bool first = !section.key.empty() && !written.count(section.key);
        auto &done = written[section.key];
        auto changed = [&](std::string_view field) {
            return !section.key.empty() && !FieldEqual(field, now, section.read);
        };
        std::string body;
        std::swap(out, body);
        for (const Line &line : section.lines) {
            if (IsField(line.key) && changed(line.key)) {
                if (!done[line.key]) {
                    done[line.key] = true;
                    if (const auto text = FieldText(line.key, now)) emit(line.key, *text);
                }
                continue;
            }
            out.append(line.text).append("\n");
        }
        if (first) {
            for (const std::string_view field : kFields) {
                if (done[field] || !changed(field)) continue;
                done[field] = true;
                if (const auto text = FieldText(field, now)) emit(field, *text);
            }
        }
        std::swap(out, body);
        // A section left with nothing in it goes.
        if (!section.header.empty() && body.empty() && !section.key.empty()) continue;
        if (!section.header.empty()) out.append(section.header).append("\n");
        out += body;
        any = any || !section.header.empty() || !body.empty();
    }
    for (const auto &[key, s] : settings_) {
        if (written.count(key)) continue;
        if (!any) {
            out += "# Corvane: your names, limits and hidden flags for each sensor, by its "
                   "stable key.\n";
            any = true;
        }
        if (!out.empty() && out.size() >= 2 && out.substr(out.size() - 2) != "\n\n") out += "\n";
        out += "[" + key + "]\n";
        for (const std::string_view field : kFields) {
            if (const auto text = FieldText(field, s)) emit(field, *text);
        }
    }
    return out;
}

FileStamp StampOf(const std::string &path) {
    std::error_code ec;
    FileStamp stamp;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return stamp;
    stamp.exists = true;
    const std::uintmax_t size = fs::file_size(path, ec);
    stamp.size = ec ? 0 : size;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    stamp.modified = ec ? 0 : static_cast<std::int64_t>(modified.time_since_epoch().count());
    return stamp;
}

Result<std::vector<std::string>> SettingsFile::Load() {
    const FileStamp stamp = StampOf(path_);
    std::vector<std::string> problems;
    if (!stamp.exists) {
        document_ = SettingsDocument{};
        stamp_ = stamp;
        origin_ = {};
        return problems;
    }
    std::string bytes, error;
    platform::FileOrigin origin;
    if (!platform::ReadSmallFile(path_, kMaxSettingsFileBytes, &bytes, &error, &origin)) {
        stamp_ = stamp;  // said once, until the file changes
        return Fail(path_ + ": the file " + error + "; the sensors' settings are not read");
    }
    document_ = SettingsDocument::Parse(bytes, path_, &problems);
    stamp_ = stamp;
    origin_ = origin;
    return problems;
}

Result<void> SettingsFile::Set(const std::string &key, Kind kind, UserSettings settings) {
    std::string feature;
    if (!SplitSensorKey(key, nullptr, &feature) || KindOfFeature(feature) != kind) {
        return Fail("'" + Excerpt(key) + "' is not the key of a " + std::string(KindName(kind)) +
                    " sensor");
    }
    if (settings.name) {
        settings.name = OneLine(*settings.name);
        if (Trim(*settings.name).empty()) settings.name.reset();
    }
    if (const std::string wrong = CheckUserSettings(kind, settings); !wrong.empty()) {
        return Fail("sensor " + key + ": " + wrong);
    }
    document_.Set(key, settings);
    pending_[key] = settings;
    return Ok();
}

Result<void> SettingsFile::Save() {
    // Another process may have saved since this one read: its settings
    // are taken in first, and this one's changes laid over them.
    if (Changed()) {
        const auto reread = Load();
        for (const auto &[key, settings] : pending_) document_.Set(key, settings);
        if (!reread) return Fail(reread.error());
    }
    const fs::path parent = fs::path(path_).parent_path();
    std::string error;
    std::error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec) &&
        !platform::CreatePrivateDirectories(parent.string(), &error)) {
        return Fail(path_ + ": cannot save: " + error);
    }
    if (!platform::ReplaceFileAtomically(path_, document_.Format(), &error, &origin_)) {
        return Fail(path_ + ": cannot save: " + error);
    }
    pending_.clear();
    // What was written is what a reader now finds.
    std::vector<std::string> ignored;
    document_ = SettingsDocument::Parse(document_.Format(), path_, &ignored);
    stamp_ = StampOf(path_);
    return Ok();
}

}  // namespace corvane::sensors
