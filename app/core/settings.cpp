// The settings file: a stream of whole lines and comma-separated fields,
// read the way the file's writer lays it out (see settings.h).
#include "settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file.h"

namespace corvmon {

namespace {

constexpr const char *kCrLf = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A fault found while reading: the line it is on and what is wrong.
struct ReadFault {
    int line;
    std::string what;
};

// A cursor over the file's text. Lines end in LF, optionally preceded by
// CR; `line_` is the number of the line the cursor is on.
class FieldReader {
public:
    explicit FieldReader(const std::string &text) : text_(text) {}

    int line() const { return line_; }

    // Everything up to the line end, without the CR LF (or LF).
    std::string WholeLine() {
        RequireMore();
        const std::size_t end = text_.find('\n', pos_);
        std::string s;
        if (end == std::string::npos) {
            s = text_.substr(pos_);
            pos_ = text_.size();
        } else {
            s = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
        }
        if (!s.empty() && s.back() == '\r') s.pop_back();
        ++line_;
        return s;
    }

    // One field. Blanks before it are skipped; a field in double quotes
    // runs to the closing quote (on the same line), any other to the next
    // comma or the line end, without trailing blanks. The comma or line
    // end after the field (and blanks before it) is consumed.
    std::string Field(int &fieldLine) {
        RequireMore();
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
        fieldLine = line_;
        std::string value;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            const std::size_t close = text_.find('"', pos_ + 1);
            const std::size_t lineEnd = text_.find('\n', pos_ + 1);
            if (close == std::string::npos || (lineEnd != std::string::npos && lineEnd < close))
                throw ReadFault{line_, "a quoted field has no closing quote on its line"};
            value = text_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            // Anything between the closing quote and the delimiter is dropped.
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') ++pos_;
        } else {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') ++pos_;
            value = text_.substr(start, pos_ - start);
            while (!value.empty() && (IsBlank(value.back()) || value.back() == '\r')) value.pop_back();
        }
        if (pos_ < text_.size()) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;  // the comma or the LF
        } else {
            ++line_;  // a last line without its line end
        }
        return value;
    }

private:
    void RequireMore() const {
        if (pos_ >= text_.size())
            throw ReadFault{line_, "the file ends here, but it must have " +
                                       std::to_string(kSettingsLines) + " lines"};
    }

    const std::string &text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

std::string Quote(const std::string &s) { return "\"" + s + "\""; }

float NumberField(FieldReader &in, const char *what) {
    int at = 0;
    const std::string field = in.Field(at);
    const auto value = ParseNumber(field);
    if (!value) throw ReadFault{at, std::string("the ") + what + " " + Quote(field) + " is not a number"};
    return *value;
}

std::uint8_t FlagField(FieldReader &in) {
    int at = 0;
    const std::string field = in.Field(at);
    const auto value = ParseNumber(field);
    if (!value || *value != std::floor(*value) || *value < 0.0f || *value > 255.0f)
        throw ReadFault{at, "the flag " + Quote(field) + " is not a whole number from 0 to 255"};
    return static_cast<std::uint8_t>(*value);
}

std::string TextField(FieldReader &in) {
    int at = 0;
    return in.Field(at);
}

// Where one section's values go: the default or the current variables.
struct SectionTarget {
    std::array<std::uint8_t, 14> *vFlag;
    std::array<float, 14> *vLoBound, *vHiBound, *vLoLimit, *vHiLimit;
    std::array<std::uint8_t, 5> *fanFlag;
    std::array<float, 5> *fanLoLimit;
    std::uint8_t *tFlag;  // first element; 3 used
    std::array<float, 5> *tLoBound, *tHiBound, *tLoLimit, *tHiLimit;
    std::string *tempUnit;
};

SectionTarget DefaultTarget(SettingsModel &m) {
    return {&m.DefVFlag,    &m.DefVLoBound,    &m.DefVHiBound,  &m.DefVLoLimit,
            &m.DefVHiLimit, &m.DefFanFlag,     &m.DefFanLoLimit, m.DefTFlag.data(),
            &m.DefTLoBound, &m.DefTHiBound,    &m.DefTLoLimit,  &m.DefTHiLimit,
            &m.DefTempUnit};
}

SectionTarget CurrentTarget(SettingsModel &m) {
    return {&m.VFlag,    &m.VLoBound,   &m.VHiBound,  &m.VLoLimit, &m.VHiLimit,
            &m.FanFlag,  &m.FanLoLimit, m.TFlag.data(), &m.TLoBound, &m.THiBound,
            &m.TLoLimit, &m.THiLimit,   &m.TempUnit};
}

void ReadSection(FieldReader &in, SettingsModel &m) {
    const std::string header = in.WholeLine();
    const SectionTarget t = header == "[Default]" ? DefaultTarget(m) : CurrentTarget(m);
    m.VoltHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    for (int ch = 0; ch < kVoltChannels; ++ch) {
        m.ChannelName[ch] = TextField(in);
        (*t.vFlag)[ch] = FlagField(in);
        (*t.vLoBound)[ch] = NumberField(in, "low bound");
        (*t.vHiBound)[ch] = NumberField(in, "high bound");
        (*t.vLoLimit)[ch] = NumberField(in, "low limit");
        (*t.vHiLimit)[ch] = NumberField(in, "high limit");
    }
    m.FanHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    for (int ch = 0; ch < kFanChannels; ++ch) {
        m.ChannelName[13 + ch] = TextField(in);
        (*t.fanFlag)[ch] = FlagField(in);
        (*t.fanLoLimit)[ch] = NumberField(in, "low limit");
    }
    m.TempHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    *t.tempUnit = in.WholeLine();
    for (int ch = 0; ch < kTempChannels; ++ch) {
        m.ChannelName[17 + ch] = TextField(in);
        t.tFlag[ch] = FlagField(in);
        (*t.tLoBound)[ch] = NumberField(in, "low bound");
        (*t.tHiBound)[ch] = NumberField(in, "high bound");
        (*t.tHiLimit)[ch] = NumberField(in, "high limit");
        (*t.tLoLimit)[ch] = (*t.tLoBound)[ch];
    }
}

std::string FailureMessage(const std::string &fileName, int line, const std::string &what) {
    return "Settings file " + fileName + ", line " + std::to_string(line) + ": " + what + ".";
}

void WriteSection(std::string &out, const SettingsModel &m, bool defaults) {
    const auto &vFlag = defaults ? m.DefVFlag : m.VFlag;
    const auto &vLoBound = defaults ? m.DefVLoBound : m.VLoBound;
    const auto &vHiBound = defaults ? m.DefVHiBound : m.VHiBound;
    const auto &vLoLimit = defaults ? m.DefVLoLimit : m.VLoLimit;
    const auto &vHiLimit = defaults ? m.DefVHiLimit : m.VHiLimit;
    const auto &fanFlag = defaults ? m.DefFanFlag : m.FanFlag;
    const auto &fanLoLimit = defaults ? m.DefFanLoLimit : m.FanLoLimit;
    const std::uint8_t *tFlag = defaults ? m.DefTFlag.data() : m.TFlag.data();
    const auto &tLoBound = defaults ? m.DefTLoBound : m.TLoBound;
    const auto &tHiBound = defaults ? m.DefTHiBound : m.THiBound;
    const auto &tHiLimit = defaults ? m.DefTHiLimit : m.THiLimit;
    const std::string &unit = defaults ? m.DefTempUnit : m.TempUnit;

    auto line = [&out](const std::string &s) { out += s + kCrLf; };
    // The name quoted, every number but the last followed by a comma, the
    // last by one blank.
    auto record = [&out](const std::string &name, std::uint8_t flag,
                         std::initializer_list<float> numbers) {
        out += Quote(name) + "," + NumberText(std::int32_t{flag});
        for (float v : numbers) out += "," + NumberText(v);
        out += std::string(" ") + kCrLf;
    };

    line(defaults ? "[Default]" : "[Current]");
    line(m.VoltHeading);
    line(m.ColumnHeading);
    for (int ch = 0; ch < kVoltChannels; ++ch)
        record(m.ChannelName[ch], vFlag[ch], {vLoBound[ch], vHiBound[ch], vLoLimit[ch], vHiLimit[ch]});
    line(m.FanHeading);
    line(m.ColumnHeading);
    for (int ch = 0; ch < kFanChannels; ++ch) record(m.ChannelName[13 + ch], fanFlag[ch], {fanLoLimit[ch]});
    line(m.TempHeading);
    line(m.ColumnHeading);
    line(unit);
    for (int ch = 0; ch < kTempChannels; ++ch)
        record(m.ChannelName[17 + ch], tFlag[ch], {tLoBound[ch], tHiBound[ch], tHiLimit[ch]});
}

template <std::size_t N>
bool AllFinite(const std::array<float, N> &a) {
    for (float v : a)
        if (!std::isfinite(v)) return false;
    return true;
}

bool ModelIsFinite(const SettingsModel &m) {
    return AllFinite(m.VLoBound) && AllFinite(m.VHiBound) && AllFinite(m.VLoLimit) &&
           AllFinite(m.VHiLimit) && AllFinite(m.FanLoLimit) && AllFinite(m.TLoBound) &&
           AllFinite(m.THiBound) && AllFinite(m.THiLimit) && AllFinite(m.DefVLoBound) &&
           AllFinite(m.DefVHiBound) && AllFinite(m.DefVLoLimit) && AllFinite(m.DefVHiLimit) &&
           AllFinite(m.DefFanLoLimit) && AllFinite(m.DefTLoBound) && AllFinite(m.DefTHiBound) &&
           AllFinite(m.DefTHiLimit);
}

SettingsResult WriteFailure(const std::string &path, const std::string &what) {
    return {false, "The settings could not be saved to " + path + ": " + what + "."};
}

}  // namespace

std::optional<float> ParseNumber(const std::string &field) {
    std::size_t begin = 0, end = field.size();
    while (begin < end && IsBlank(field[begin])) ++begin;
    while (end > begin && IsBlank(field[end - 1])) --end;
    if (begin < end && field[begin] == '+') {
        ++begin;
        if (begin < end && field[begin] == '-') return std::nullopt;  // "+-1"
    }
    if (begin == end) return std::nullopt;
    // Only digits, one point, a sign and an exponent: from_chars would also
    // take "inf", "nan" and hexadecimal forms.
    for (std::size_t i = begin; i < end; ++i) {
        const char c = field[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
              c == 'e' || c == 'E'))
            return std::nullopt;
    }
    float value = 0.0f;
    const char *first = field.data() + begin;
    const char *last = field.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string NumberText(float value) {
    if (value == 0.0f || !std::isfinite(value)) return " 0";
    // Seven significant digits and the decimal exponent of the first one.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(std::fabs(value)));
    std::string digits;
    digits += buffer[0];
    digits.append(buffer + 2, 6);
    const int exponent = std::atoi(buffer + 9);

    std::string text;
    if (exponent >= 6) {
        text = digits + std::string(static_cast<std::size_t>(exponent - 6), '0');
    } else if (exponent >= 0) {
        text = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return (value < 0.0f ? "-" : " ") + text;
}

std::string NumberText(std::int32_t value) {
    return (value < 0 ? "" : " ") + std::to_string(value);
}

SettingsResult ParseSettings(const std::string &text, const std::string &fileName,
                             SettingsModel &model) {
    SettingsModel m = model;
    FieldReader in(text);
    try {
        in.WholeLine();  // "[Title]"; its text is not used
        m.ProductTitle = in.WholeLine();
        m.NoticeText = in.WholeLine();
        m.TitleExtra = in.WholeLine();
        for (int slot : kFileWarnSlots) m.WarnText[static_cast<std::size_t>(slot)] = TextField(in);
        ReadSection(in, m);
        ReadSection(in, m);
    } catch (const ReadFault &fault) {
        return {false, FailureMessage(fileName, fault.line, fault.what)};
    }
    model = std::move(m);
    return {};
}

SettingsResult ReadSettings(const std::string &path, SettingsModel &model) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int error = errno;
        return {false, FailureMessage(path, 1, std::string("the file cannot be opened (") +
                                                   std::strerror(error) + ")")};
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return {false, FailureMessage(path, 1, "the file cannot be read")};
    return ParseSettings(text.str(), path, model);
}

std::string FormatSettings(const SettingsModel &m) {
    std::string out;
    for (const std::string &s : {std::string("[Title]"), m.ProductTitle, m.NoticeText, m.TitleExtra})
        out += s + kCrLf;
    for (int slot : kFileWarnSlots) out += m.WarnText[static_cast<std::size_t>(slot)] + kCrLf;
    WriteSection(out, m, true);
    WriteSection(out, m, false);
    return out;
}

SettingsResult WriteSettings(const std::string &path, const SettingsModel &model) {
    if (!ModelIsFinite(model)) return WriteFailure(path, "a value is not a finite number");
    const std::string text = FormatSettings(model);

    // A new file beside the old one, flushed, then moved into its place: a
    // failure at any step leaves the old file as it was.
    std::string error;
    if (!platform::ReplaceFileAtomically(path, text, &error)) return WriteFailure(path, error);
    return {};
}

void LoadDefaults(SettingsModel &m) {
    for (int ch = 0; ch < kVoltChannels; ++ch) {
        m.VFlag[ch] = m.DefVFlag[ch];
        m.VLoBound[ch] = m.DefVLoBound[ch];
        m.VHiBound[ch] = m.DefVHiBound[ch];
        m.VLoLimit[ch] = m.DefVLoLimit[ch];
        m.VHiLimit[ch] = m.DefVHiLimit[ch];
    }
    for (int ch = 0; ch < kFanChannels; ++ch) {
        m.FanFlag[ch] = m.DefFanFlag[ch];
        m.FanLoLimit[ch] = m.DefFanLoLimit[ch];
    }
    m.TempUnit = m.DefTempUnit;
    for (int ch = 0; ch < kTempChannels; ++ch) {
        m.THiLimit[ch] = m.DefTHiLimit[ch];
        m.THiBound[ch] = m.DefTHiBound[ch];
        m.TFlag[ch] = m.DefTFlag[ch];
        m.TLoBound[ch] = m.DefTLoBound[ch];
        m.TLoLimit[ch] = m.DefTLoBound[ch];
    }
}

}  // namespace corvmon
