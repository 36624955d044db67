// Board profiles: the built-in healthy board and the `key = value` format.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "catalog/inputs.h"
#include "conversions.h"
#include "physical_state.h"
#include "platform/file.h"
#include "sim/board.h"

namespace sim {
namespace {

// Limits the chip starts with: sensible windows around the healthy values,
// in volts, degrees Celsius (a temperature's low limit is its hysteresis)
// and rpm (a fan's low limit only, counted at divisor 2).
struct DefaultLimit {
    catalog::Input input;
    double low, high;
};
constexpr DefaultLimit kDefaultLimits[] = {
    {catalog::Input::Cpu0Vcore, 1.80, 2.20},  // both processors' core voltages
    {catalog::Input::Vinr0, 1.35, 1.65},
    {catalog::Input::P3_3, 3.13, 3.47},
    {catalog::Input::P5, 4.75, 5.25},
    {catalog::Input::P12, 11.4, 12.6},
    {catalog::Input::N12, -13.2, -10.8},
    {catalog::Input::N5, -5.5, -4.5},
    {catalog::Input::Vsb5, 4.75, 5.25},
    {catalog::Input::Vbat, 2.70, 3.30},
    {catalog::Input::TempSys, 55, 60},
    {catalog::Input::TempCpu, 65, 70},  // the half-degree bytes stay 0
    {catalog::Input::TempThr, 55, 60},
    {catalog::Input::FanCpu, 3000, 0},
    {catalog::Input::FanCha, 3000, 0},
    {catalog::Input::FanPwr, 3000, 0},
};
constexpr int kDefaultLimitDivisor = 2;

// The healthy board both the default and every file profile start from.
Profile BaseProfile() {
    Profile p;
    auto place = [&p](chip::Register at, std::uint8_t value) {
        p.initialRegisters[{at.bank, at.index}] = value;
    };
    for (const DefaultLimit &limit : kDefaultLimits) {
        const catalog::InputRow &input = catalog::Of(limit.input);
        const InputRegisters at = RegistersOf(input);
        switch (input.kind) {
        case catalog::Kind::Voltage:
            place(at.low, VoltsToRaw(limit.low, at.limitScale));
            place(at.high, VoltsToRaw(limit.high, at.limitScale));
            break;
        case catalog::Kind::Temperature:
            place(at.low, WholeDegrees(limit.low));
            place(at.high, WholeDegrees(limit.high));
            break;
        case catalog::Kind::Fan:
            place(at.low, RpmToCount(limit.low, kDefaultLimitDivisor));
            break;
        case catalog::Kind::Intrusion: break;
        }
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
                 n = chip::kW83782dId;
             } else if (v == "w83781d") {
                 n = chip::kW83781dId;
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
        {"status.1", "a number 0..255", Integer(&Profile::status1, 0, 255)},
        {"status.2", "a number 0..255", Integer(&Profile::status2, 0, 255)},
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
    static const bool withInputKeys = [] {
        for (const catalog::InputRow &input : catalog::kInputs) {
            // <input>: its physical state (the chassis latch: open or closed).
            const PhysicalField &field = PhysicalOf(input.id);
            switch (input.kind) {
            case catalog::Kind::Voltage:
                keys.push_back({input.key, "volts", Real(field.value, -kVoltRange, kVoltRange)});
                break;
            case catalog::Kind::Temperature:
                keys.push_back({input.key, "degrees Celsius", Real(field.value, kTempLow, kTempHigh)});
                break;
            case catalog::Kind::Fan:
                keys.push_back({input.key, "rpm 0..1000000", Integer(field.rpm, 0, kRpmHigh)});
                keys.push_back({field.divisorKey, "1, 2, 4 or 8", Divisor(field.divisor)});
                break;
            case catalog::Kind::Intrusion:
                keys.push_back({input.key, "open or closed", [](Profile &p, const std::string &v) {
                                    if (v == "open") {
                                        p.chassisOpen = true;
                                    } else if (v == "closed") {
                                        p.chassisOpen = false;
                                    } else {
                                        return false;
                                    }
                                    return true;
                                }});
                break;
            }
            // sensor.<input>: which kernel sensor feeds it.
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
    (void)withInputKeys;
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

corvane::Result<Profile> ParseProfile(std::string_view text, const std::string &sourceName) {
    Profile profile = BaseProfile();
    int lineNumber = 0;
    auto fail = [&](const std::string &what) {
        return corvane::Fail(sourceName + ":" + std::to_string(lineNumber) + ": " + what);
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
            const bool banked = chip::IsBanked(static_cast<std::uint8_t>(index));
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

corvane::Result<Profile> LoadProfileFile(const std::string &path) {
    // A profile is a few hundred bytes of text: anything that is not a
    // regular file of at most kMaxProfileBytes is refused without waiting
    // on it or reading it all, and a NUL byte as what it is.
    std::string text, why;
    if (!platform::ReadSmallFile(path, kMaxProfileBytes, &text, &why))
        return corvane::Fail(path + ": the file " + why);
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        return corvane::Fail(path + ":" + std::to_string(line) +
                             ": a NUL byte; a board profile is plain text");
    }
    return ParseProfile(text, path);
}

}  // namespace sim
