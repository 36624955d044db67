// The settings file: a stream of whole lines and comma-separated fields,
// read the way the file's writer lays it out (see settings.h).
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
namespace corvmon {

using corvane::Fail;
using corvane::Ok;
using corvane::Result;

namespace {

constexpr const char *kCrLf = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A fault found while reading: the line it is on and what is wrong. The
// field readers below throw it; ParseSettings catches every one and turns
// it into its failure, so it never leaves this file.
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

// A field as a message shows it: in double quotes, at most its first
// kShownFieldBytes bytes (not ending inside a UTF-8 character) and "..."
// when cut, every control byte written as \xNN.
constexpr std::size_t kShownFieldBytes = 40;

std::string ShowField(const std::string &field) {
    std::size_t keep = field.size();
    if (keep > kShownFieldBytes) {
        keep = kShownFieldBytes;
        for (int back = 0; back < 3 && keep > 0 &&
                           (static_cast<unsigned char>(field[keep]) & 0xC0) == 0x80;
             ++back)
            --keep;
    }
    std::string shown = "\"";
    for (std::size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (keep < field.size()) shown += "...";
    return shown + "\"";
}

// The values a number field may hold: limits and bounds that every later
// step (the panel's control units, the unit conversion and its way back,
// the number text) carries without overflow. A Celsius range maps onto the
// Fahrenheit one by x * 9 / 5 + 32 exactly at both ends, and the
// conversion is monotonic, so converting either way never leaves them: a
// file saved after any number of unit switches reads back.
struct NumberRange {
    float low, high;
};
constexpr NumberRange kPlainRange{-1.0e6f, 1.0e6f};  // volts, rpm, degrees C
constexpr NumberRange kFahrenheitRange{-1.0e6f * 9 / 5 + 32, 1.0e6f * 9 / 5 + 32};

// Temperatures of a section whose unit is "F" are Fahrenheit. Any other
// unit text may be taken for either unit by the unit command, so its
// values must fit both ranges: the Celsius one is the narrower.
NumberRange TemperatureRange(const std::string &unit) {
    return unit == "F" ? kFahrenheitRange : kPlainRange;
}

std::string RangeText(const NumberRange &range) {
    return NumberText(range.low).substr(range.low < 0 ? 0 : 1) + " to " +
           NumberText(range.high).substr(range.high < 0 ? 0 : 1);
}

float NumberField(FieldReader &in, const char *what, const NumberRange &range) {
    int at = 0;
    const std::string field = in.Field(at);
    const Result<float> value = ParseNumber(field);
    if (!value) throw ReadFault{at, std::string("the ") + what + " " + value.error()};
    if (*value < range.low || *value > range.high)
        throw ReadFault{at, std::string("the ") + what + " " + ShowField(field) +
                                " is not a number from " + RangeText(range)};
    return *value;
}

std::uint8_t FlagField(FieldReader &in) {
    int at = 0;
    const std::string field = in.Field(at);
    const Result<float> value = ParseNumber(field);
    if (!value || *value != std::floor(*value) || *value < 0.0f || *value > 255.0f)
        throw ReadFault{at, "the flag " + ShowField(field) + " is not a whole number from 0 to 255"};
    return static_cast<std::uint8_t>(*value);
}

std::string TextField(FieldReader &in) {
    int at = 0;
    return in.Field(at);
}

// One section: its values go into the default set when its header is
// exactly "[Default]", into the current set otherwise; the names and the
// free text lines are shared by both.
void ReadSection(FieldReader &in, SettingsModel &m) {
    const std::string header = in.WholeLine();
    ChannelSettings &set = header == "[Default]" ? m.defaults : m.current;
    m.VoltHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    for (int ch = 0; ch < kVoltChannels; ++ch) {
        m.ChannelName[ch] = TextField(in);
        set.VFlag[ch] = FlagField(in);
        set.VLoBound[ch] = NumberField(in, "low bound", kPlainRange);
        set.VHiBound[ch] = NumberField(in, "high bound", kPlainRange);
        set.VLoLimit[ch] = NumberField(in, "low limit", kPlainRange);
        set.VHiLimit[ch] = NumberField(in, "high limit", kPlainRange);
    }
    m.FanHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    for (int ch = 0; ch < kFanChannels; ++ch) {
        m.ChannelName[13 + ch] = TextField(in);
        set.FanFlag[ch] = FlagField(in);
        set.FanLoLimit[ch] = NumberField(in, "low limit", kPlainRange);
    }
    m.TempHeading = in.WholeLine();
    m.ColumnHeading = in.WholeLine();
    set.TempUnit = in.WholeLine();
    const NumberRange degrees = TemperatureRange(set.TempUnit);
    for (int ch = 0; ch < kTempChannels; ++ch) {
        m.ChannelName[17 + ch] = TextField(in);
        set.TFlag[ch] = FlagField(in);
        set.TLoBound[ch] = NumberField(in, "low bound", degrees);
        set.THiBound[ch] = NumberField(in, "high bound", degrees);
        set.THiLimit[ch] = NumberField(in, "high limit", degrees);
        set.TLoLimit[ch] = set.TLoBound[ch];
    }
}

std::string FailureMessage(const std::string &fileName, int line, const std::string &what) {
    return "Settings file " + fileName + ", line " + std::to_string(line) + ": " + what + ".";
}

// A fault of the file as a whole (it cannot be opened, is no file, is too long).
std::string FileFailureMessage(const std::string &path, const std::string &what) {
    return "Settings file " + path + ": the file " + what + ".";
}

// A name is written in double quotes, which the reader drops. A name that
// holds a double quote itself came from a bare field (which cannot hold a
// comma): it is written bare, as it was, so it reads back whole.
std::string NameField(const std::string &name) {
    return name.find('"') == std::string::npos ? Quote(name) : name;
}

// A warning text is written bare, as it is, unless the reader would then
// take it differently: a comma would end it early, a leading double quote
// would start a quoted field, and blanks at either end (or a CR at its
// end) would be dropped. Such a text came from a quoted field, which holds
// no double quote, and is written quoted again.
std::string WarningField(const std::string &text) {
    const bool readsBackBare =
        text.find(',') == std::string::npos &&
        (text.empty() || (text.front() != '"' && !IsBlank(text.front()) && !IsBlank(text.back()) &&
                          text.back() != '\r'));
    if (readsBackBare || text.find('"') != std::string::npos) return text;
    return Quote(text);
}

// One section: `set`'s values under `header`, with the names and free
// text lines both sections share.
void WriteSection(std::string &out, const SettingsModel &m, const char *header, const ChannelSettings &set) {
    auto line = [&out](const std::string &s) { out += s + kCrLf; };
    // The name quoted, every number but the last followed by a comma, the
    // last by one blank.
    auto record = [&out](const std::string &name, std::uint8_t flag,
                         std::initializer_list<float> numbers) {
        out += NameField(name) + "," + NumberText(std::int32_t{flag});
        for (float v : numbers) out += "," + NumberText(v);
        out += std::string(" ") + kCrLf;
    };

    line(header);
    line(m.VoltHeading);
    line(m.ColumnHeading);
    for (int ch = 0; ch < kVoltChannels; ++ch)
        record(m.ChannelName[ch], set.VFlag[ch],
               {set.VLoBound[ch], set.VHiBound[ch], set.VLoLimit[ch], set.VHiLimit[ch]});
    line(m.FanHeading);
    line(m.ColumnHeading);
    for (int ch = 0; ch < kFanChannels; ++ch) record(m.ChannelName[13 + ch], set.FanFlag[ch], {set.FanLoLimit[ch]});
    line(m.TempHeading);
    line(m.ColumnHeading);
    line(set.TempUnit);
    for (int ch = 0; ch < kTempChannels; ++ch)
        record(m.ChannelName[17 + ch], set.TFlag[ch], {set.TLoBound[ch], set.THiBound[ch], set.THiLimit[ch]});
}

template <std::size_t N>
bool AllFinite(const std::array<float, N> &a) {
    for (float v : a)
        if (!std::isfinite(v)) return false;
    return true;
}

// The values the file holds (TLoLimit is not written: it follows TLoBound).
bool IsFinite(const ChannelSettings &s) {
    return AllFinite(s.VLoBound) && AllFinite(s.VHiBound) && AllFinite(s.VLoLimit) &&
           AllFinite(s.VHiLimit) && AllFinite(s.FanLoLimit) && AllFinite(s.TLoBound) &&
           AllFinite(s.THiBound) && AllFinite(s.THiLimit);
}

}  // namespace

corvane::Error SaveFailure(const std::string &path, const std::string &what) {
    return Fail("The settings could not be saved to " + path + ": " + what + ".");
}

Result<float> ParseNumber(const std::string &field) {
    const auto notANumber = [&field] { return Fail(ShowField(field) + " is not a number"); };
    std::size_t begin = 0, end = field.size();
    while (begin < end && IsBlank(field[begin])) ++begin;
    while (end > begin && IsBlank(field[end - 1])) --end;
    if (begin < end && field[begin] == '+') {
        ++begin;
        if (begin < end && field[begin] == '-') return notANumber();  // "+-1"
    }
    if (begin == end) return notANumber();
    // Only digits, one point, a sign and an exponent: from_chars would also
    // take "inf", "nan" and hexadecimal forms.
    for (std::size_t i = begin; i < end; ++i) {
        const char c = field[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
              c == 'e' || c == 'E'))
            return notANumber();
    }
    float value = 0.0f;
    const char *first = field.data() + begin;
    const char *last = field.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return notANumber();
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

Result<void> ParseSettings(const std::string &text, const std::string &fileName, SettingsModel &model) {
    // A settings file is text: a NUL byte is refused as what it is, wherever
    // it stands, before it could end up in a text or a message.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        return Fail(FailureMessage(fileName, static_cast<int>(line),
                                   "the line holds a NUL byte; a settings file is plain text"));
    }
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
        return Fail(FailureMessage(fileName, fault.line, fault.what));
    }
    model = std::move(m);
    return Ok();
}

Result<SettingsOrigin> ReadSettings(const std::string &path, SettingsModel &model) {
    std::string text, error;
    SettingsOrigin origin{path, {}};
    if (!platform::ReadSmallFile(path, kMaxSettingsBytes, &text, &error, &origin.file))
        return Fail(FileFailureMessage(path, error));
    if (const Result<void> parsed = ParseSettings(text, path, model); !parsed) return Fail(parsed.error());
    return origin;
}

std::string FormatSettings(const SettingsModel &m) {
    std::string out;
    for (const std::string &s : {std::string("[Title]"), m.ProductTitle, m.NoticeText, m.TitleExtra})
        out += s + kCrLf;
    for (int slot : kFileWarnSlots) out += WarningField(m.WarnText[static_cast<std::size_t>(slot)]) + kCrLf;
    WriteSection(out, m, "[Default]", m.defaults);
    WriteSection(out, m, "[Current]", m.current);
    return out;
}

Result<void> WriteSettings(const std::string &path, const SettingsModel &model, const SettingsOrigin &origin) {
    if (!IsFinite(model.current) || !IsFinite(model.defaults))
        return SaveFailure(path, "a value is not a finite number");
    const std::string text = FormatSettings(model);

    // A new file beside the old one, flushed, then moved into its place: a
    // failure at any step leaves the old file as it was. What the path was
    // when it was read counts only for that very path.
    std::string error;
    const platform::FileOrigin *readThrough = origin.path == path ? &origin.file : nullptr;
    if (!platform::ReplaceFileAtomically(path, text, &error, readThrough)) return SaveFailure(path, error);
    return Ok();
}

void LoadDefaults(SettingsModel &m) {
    ChannelSettings &to = m.current;
    const ChannelSettings &from = m.defaults;
    for (int ch = 0; ch < kVoltChannels; ++ch) {
        to.VFlag[ch] = from.VFlag[ch];
        to.VLoBound[ch] = from.VLoBound[ch];
        to.VHiBound[ch] = from.VHiBound[ch];
        to.VLoLimit[ch] = from.VLoLimit[ch];
        to.VHiLimit[ch] = from.VHiLimit[ch];
    }
    for (int ch = 0; ch < kFanChannels; ++ch) {
        to.FanFlag[ch] = from.FanFlag[ch];
        to.FanLoLimit[ch] = from.FanLoLimit[ch];
    }
    to.TempUnit = from.TempUnit;
    for (int ch = 0; ch < kTempChannels; ++ch) {
        to.THiLimit[ch] = from.THiLimit[ch];
        to.THiBound[ch] = from.THiBound[ch];
        to.TFlag[ch] = from.TFlag[ch];
        to.TLoBound[ch] = from.TLoBound[ch];
        to.TLoLimit[ch] = from.TLoBound[ch];
    }
}

}  // namespace corvmon
