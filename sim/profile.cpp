// Board profiles: the built-in healthy board and the `key = value` format.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "conversions.h"
#include "platform/file.h"
#include "sim/board.h"
#include "sim/kernel_inputs.h"

namespace sim {
namespace {

// Limits the chip starts with: sensible windows around the healthy values.
struct LimitRow {
    int bank;
    int index;
    std::uint8_t value;
};

std::uint8_t LinearLimit(double volts, double scale) { return VoltsToLinear(volts, scale); }
std::uint8_t NegativeLimit(double volts, float beta) { return VoltsToNegative(volts, beta); }
std::uint8_t FanLimit(int rpm, int divisor) { return RpmToCount(rpm, divisor); }

const LimitRow *DefaultLimits(std::size_t *count) {
    static const LimitRow rows[] = {
        {0, 0x2B, LinearLimit(2.20, 1.0)},  // core voltage high
        {0, 0x2C, LinearLimit(1.80, 1.0)},  //              low
        {0, 0x2D, LinearLimit(1.65, 1.0)},  // 1.5 V input high
        {0, 0x2E, LinearLimit(1.35, 1.0)},
        {0, 0x2F, LinearLimit(3.47, 1.0)},  // +3.3 V
        {0, 0x30, LinearLimit(3.13, 1.0)},
        {0, 0x31, LinearLimit(5.25, kScaleP5)},  // +5 V
        {0, 0x32, LinearLimit(4.75, kScaleP5)},
        {0, 0x33, LinearLimit(12.6, kLimitScaleP12)},  // +12 V
        {0, 0x34, LinearLimit(11.4, kLimitScaleP12)},
        {0, 0x35, NegativeLimit(-10.8, kLimitBetaN12)},  // -12 V
        {0, 0x36, NegativeLimit(-13.2, kLimitBetaN12)},
        {0, 0x37, NegativeLimit(-4.5, kBetaN5)},  // -5 V
        {0, 0x38, NegativeLimit(-5.5, kBetaN5)},
        {0, 0x39, 60},  // system temperature high
        {0, 0x3A, 55},  //                    low (hysteresis)
        {0, 0x3B, FanLimit(3000, 2)},  // fan low limits (counts)
        {0, 0x3C, FanLimit(3000, 2)},
        {0, 0x3D, FanLimit(3000, 2)},
        {1, 0x53, 65},  // processor temperature low (hysteresis), half byte 0
        {1, 0x55, 70},  //                       high
        {2, 0x53, 55},  // third temperature
        {2, 0x55, 60},
        {5, 0x54, LinearLimit(5.25, kScale5VSB)},  // standby 5 V
        {5, 0x55, LinearLimit(4.75, kScale5VSB)},
        {5, 0x56, LinearLimit(3.30, 1.0)},  // battery
        {5, 0x57, LinearLimit(2.70, 1.0)},
    };
    *count = std::size(rows);
    return rows;
}

// The healthy board both the default and every file profile start from.
Profile BaseProfile() {
    Profile p;
    std::size_t count = 0;
    const LimitRow *rows = DefaultLimits(&count);
    for (std::size_t k = 0; k < count; ++k) {
        p.initialRegisters[{rows[k].bank, rows[k].index}] = rows[k].value;
    }
    return p;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Decimal or 0x-prefixed hexadecimal, within [low, high].
bool ParseInteger(const std::string &text, long long low, long long high, long long *out) {
    if (text.empty()) return false;
    const char *begin = text.data();
    const char *end = begin + text.size();
    bool negative = false;
    if (*begin == '-') {
        negative = true;
        ++begin;
    }
    int base = 10;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    unsigned long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, magnitude, base);
    if (ec != std::errc() || ptr != end || magnitude > 0xFFFFFFFFull) return false;
    const long long value = negative ? -static_cast<long long>(magnitude)
                                     : static_cast<long long>(magnitude);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool ParseReal(const std::string &text, double low, double high, double *out) {
    if (text.empty()) return false;
    const char *begin = text.data();
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
        return false;
    }
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool ParseSwitch(const std::string &text, bool *out) {
    if (text == "on") {
        *out = true;
    } else if (text == "off") {
        *out = false;
    } else {
        return false;
    }
    return true;
}

// One key: a setter that answers false for a bad value, and what it expects.
struct KeyRow {
    std::string name;
    const char *expects;
    std::function<bool(Profile &, const std::string &)> set;
};

template <typename T>
std::function<bool(Profile &, const std::string &)> Integer(T Profile::*field, long long low,
                                                            long long high) {
    return [=](Profile &p, const std::string &v) {
        long long n = 0;
        if (!ParseInteger(v, low, high, &n)) return false;
        p.*field = static_cast<T>(n);
        return true;
    };
}

std::function<bool(Profile &, const std::string &)> Real(double Profile::*field, double low,
                                                         double high) {
    return [=](Profile &p, const std::string &v) { return ParseReal(v, low, high, &(p.*field)); };
}

std::function<bool(Profile &, const std::string &)> Switch(bool Profile::*field) {
    return [=](Profile &p, const std::string &v) { return ParseSwitch(v, &(p.*field)); };
}

std::function<bool(Profile &, const std::string &)> Divisor(int Profile::*field) {
    return [=](Profile &p, const std::string &v) {
        long long n = 0;
        if (!ParseInteger(v, 1, 8, &n) || (n != 1 && n != 2 && n != 4 && n != 8)) return false;
        p.*field = static_cast<int>(n);
        return true;
    };
}

constexpr double kVoltRange = 100.0;
constexpr double kTempLow = -60.0;
constexpr double kTempHigh = 300.0;
constexpr long long kRpmHigh = 1000000;

const std::vector<KeyRow> &Keys() {
    static std::vector<KeyRow> keys = {
        {"bridge", "piix4, via596 or none",
         [](Profile &p, const std::string &v) {
             if (v == "piix4") {
                 p.bridge = BridgeKind::Piix4;
             } else if (v == "via596") {
                 p.bridge = BridgeKind::Via596;
             } else if (v == "none") {
                 p.bridge = BridgeKind::None;
             } else {
                 return false;
             }
             return true;
         }},
        {"bridge.device", "a device number 0..31", Integer(&Profile::bridgeDevice, 0, 31)},
        {"bridge.revision", "a number 0..255", Integer(&Profile::bridgeRevision, 0, 255)},
        {"smbus.base", "a port 0..0xFFFF", Integer(&Profile::smbusBase, 0, 0xFFFF)},
        {"pm.base", "a port 0..0xFFFF", Integer(&Profile::pmBase, 0, 0xFFFF)},
        {"gpo", "a number 0..0xFFFFFFFF", Integer(&Profile::gpo, 0, 0xFFFFFFFF)},
        {"chip", "w83782d, w83781d, absent or a number 0..255",
         [](Profile &p, const std::string &v) {
             long long n = 0;
             if (v == "w83782d") {
                 n = 0x30;
             } else if (v == "w83781d") {
                 n = 0x10;
             } else if (v == "absent") {
                 p.chipPresent = false;
                 return true;
             } else if (!ParseInteger(v, 0, 255, &n)) {
                 return false;
             }
             p.chipPresent = true;
             p.chipId = static_cast<std::uint8_t>(n);
             return true;
         }},
        {"cpu0.vcore", "volts", Real(&Profile::cpu0Vcore, -kVoltRange, kVoltRange)},
        {"cpu1.vcore", "volts", Real(&Profile::cpu1Vcore, -kVoltRange, kVoltRange)},
        {"vinr0", "volts", Real(&Profile::vinr0, -kVoltRange, kVoltRange)},
        {"p3_3", "volts", Real(&Profile::p3_3, -kVoltRange, kVoltRange)},
        {"p5", "volts", Real(&Profile::p5, -kVoltRange, kVoltRange)},
        {"p12", "volts", Real(&Profile::p12, -kVoltRange, kVoltRange)},
        {"n12", "volts", Real(&Profile::n12, -kVoltRange, kVoltRange)},
        {"n5", "volts", Real(&Profile::n5, -kVoltRange, kVoltRange)},
        {"5vsb", "volts", Real(&Profile::vsb5, -kVoltRange, kVoltRange)},
        {"vbat", "volts", Real(&Profile::vbat, -kVoltRange, kVoltRange)},
        {"temp.sys", "degrees Celsius", Real(&Profile::tempSys, kTempLow, kTempHigh)},
        {"temp.cpu", "degrees Celsius", Real(&Profile::tempCpu, kTempLow, kTempHigh)},
        {"temp.thr", "degrees Celsius", Real(&Profile::tempThr, kTempLow, kTempHigh)},
        {"fan.cpu", "rpm 0..1000000", Integer(&Profile::fanCpu, 0, kRpmHigh)},
        {"fan.cha", "rpm 0..1000000", Integer(&Profile::fanCha, 0, kRpmHigh)},
        {"fan.pwr", "rpm 0..1000000", Integer(&Profile::fanPwr, 0, kRpmHigh)},
        {"div.cpu", "1, 2, 4 or 8", Divisor(&Profile::divCpu)},
        {"div.cha", "1, 2, 4 or 8", Divisor(&Profile::divCha)},
        {"div.pwr", "1, 2, 4 or 8", Divisor(&Profile::divPwr)},
        {"status.1", "a number 0..255", Integer(&Profile::status1, 0, 255)},
        {"status.2", "a number 0..255", Integer(&Profile::status2, 0, 255)},
        {"chassis", "open or closed",
         [](Profile &p, const std::string &v) {
             if (v == "open") {
                 p.chassisOpen = true;
             } else if (v == "closed") {
                 p.chassisOpen = false;
             } else {
                 return false;
             }
             return true;
         }},
        {"fault.read", "on or off", Switch(&Profile::faultRead)},
        {"fault.write", "on or off", Switch(&Profile::faultWrite)},
        {"jitter", "on or off", Switch(&Profile::jitter)},
        {"source", "profile or kernel",
         [](Profile &p, const std::string &v) {
             if (v == "profile") {
                 p.source = SourceKind::Profile;
             } else if (v == "kernel") {
                 p.source = SourceKind::Kernel;
             } else {
                 return false;
             }
             return true;
         }},
        {"sensors.config", "a file name",
         [](Profile &p, const std::string &v) {
             p.sensorsConfig = v;
             return !v.empty();
         }},
    };
    static const bool withSensorKeys = [] {
        // sensor.<input>: which kernel sensor feeds a board input.
        for (const BoardInput &input : BoardInputs()) {
            const std::string inputKey = input.key;
            keys.push_back({"sensor." + inputKey, "<chip>/<feature or label>, or none",
                            [inputKey](Profile &p, const std::string &v) {
                                const auto slash = v.find('/');
                                const bool named = slash != std::string::npos && slash > 0 &&
                                                   slash + 1 < v.size();
                                if (v != "none" && !named) return false;
                                p.sensors[inputKey] = v;
                                return true;
                            }});
        }
        return true;
    }();
    (void)withSensorKeys;
    return keys;
}

// reg.B.R: bank 0..7, register 0..255 (either may be hex).
bool ParseRegisterKey(const std::string &key, int *bank, int *index) {
    if (key.rfind("reg.", 0) != 0) return false;
    const auto dot = key.find('.', 4);
    if (dot == std::string::npos) return false;
    long long b = 0;
    long long r = 0;
    if (!ParseInteger(key.substr(4, dot - 4), 0, 7, &b)) return false;
    if (!ParseInteger(key.substr(dot + 1), 0, 255, &r)) return false;
    *bank = static_cast<int>(b);
    *index = static_cast<int>(r);
    return true;
}

}  // namespace

Profile DefaultProfile() {
    Profile p = BaseProfile();
    p.jitter = true;
    return p;
}

std::optional<Profile> ParseProfile(std::string_view text, const std::string &sourceName,
                                    std::string *error) {
    Profile profile = BaseProfile();
    int lineNumber = 0;
    auto fail = [&](const std::string &what) -> std::optional<Profile> {
        if (error != nullptr) *error = sourceName + ":" + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (const auto hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        if (Trim(line).empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return fail("missing '=' in '" + Trim(line) + "'");
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (key.empty()) return fail("missing key before '='");

        int bank = 0;
        int index = 0;
        if (key.rfind("reg.", 0) == 0) {
            if (!ParseRegisterKey(key, &bank, &index)) {
                return fail("bad register key '" + key + "' (expected reg.BANK.REGISTER, bank 0..7, "
                            "register 0..255)");
            }
            long long n = 0;
            if (!ParseInteger(value, 0, 255, &n)) {
                return fail("bad value '" + value + "' for '" + key + "' (expected a number 0..255)");
            }
            const bool banked = index >= 0x50 && index <= 0x5F;
            profile.overrides[{banked ? bank : 0, index}] = static_cast<std::uint8_t>(n);
            continue;
        }
        const KeyRow *row = nullptr;
        for (const KeyRow &candidate : Keys()) {
            if (key == candidate.name) row = &candidate;
        }
        if (row == nullptr) return fail("unknown key '" + key + "'");
        if (!row->set(profile, value)) {
            return fail("bad value '" + value + "' for '" + key + "' (expected " + row->expects + ")");
        }
    }
    return profile;
}

std::optional<Profile> LoadProfileFile(const std::string &path, std::string *error) {
    // A profile is a few hundred bytes of text: anything that is not a
    // regular file of at most kMaxProfileBytes is refused without waiting
    // on it or reading it all, and a NUL byte as what it is.
    std::string text, why;
    if (!platform::ReadSmallFile(path, kMaxProfileBytes, &text, &why)) {
        if (error != nullptr) *error = path + ": the file " + why;
        return std::nullopt;
    }
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        if (error != nullptr)
            *error = path + ":" + std::to_string(line) + ": a NUL byte; a board profile is plain text";
        return std::nullopt;
    }
    return ParseProfile(text, path, error);
}

}  // namespace sim
