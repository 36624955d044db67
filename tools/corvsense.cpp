// corvsense: reads every channel of the sensor function set from a terminal.
//
// It loads libsensgate.so (sensgate.dll on Windows) from its own directory,
// opens and identifies the device the way the monitor program does (same
// failure wording), prints the voltages, temperatures, fans, their limit
// registers, the status word and the chip's identity, and closes the device
// on every way out. System calls go through the platform layer.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/module.h"
#include "sensor_api.h"
#include "install_layout.h"
#include "source_description.h"
#include "startup_messages.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;     // the device could not be opened or identified
constexpr int kExitLibrary = 2;    // libsensgate.so missing or incomplete
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

// A core voltage below this is an empty socket, as the monitor program shows it.
constexpr float kAbsentCoreVolts = 0.8f;

// ---- the bound library ----------------------------------------------------

using VoidFn = int32_t(SENSOR_CALL *)(void);
using InitialFn = int32_t(SENSOR_CALL *)(HardwareInfoB *);
using SetFn = int32_t(SENSOR_CALL *)(int32_t *);
using VoltsFn = float(SENSOR_CALL *)(void);
using VoltLimitFn = int32_t(SENSOR_CALL *)(char, float *);
using QueryVoltageFn = float(SENSOR_CALL *)(int32_t);
using TempFn = int32_t(SENSOR_CALL *)(float *, float *);
using QueryTempFn = int32_t(SENSOR_CALL *)(int32_t, float *, float *);
using TempLimitFn = int32_t(SENSOR_CALL *)(char, char, float *, float *);
using QueryFanFn = int32_t(SENSOR_CALL *)(int32_t);
using FanLimitFn = int32_t(SENSOR_CALL *)(char, int32_t *);

// One voltage row: read through a mask query when the mask is not 0,
// otherwise through its own reading function.
struct VoltageRow {
    const char *name;
    int32_t mask;
    const char *reading;
    const char *low;
    const char *high;
    bool core;  // a processor's core voltage: 0 V means an empty socket
};

const std::array<VoltageRow, 10> kVoltageRows{{
    {"CPU1 VCore", SENSOR_VOLT_VCORE_CPU1, nullptr, "DRV_VCoreaLowLimit", "DRV_VCoreaHighLimit", true},
    {"CPU2 VCore", SENSOR_VOLT_VCORE_CPU2, nullptr, "DRV_VCoreaLowLimit", "DRV_VCoreaHighLimit", true},
    {"Vinr0", SENSOR_VOLT_VINR0, nullptr, "DRV_Vinr0LowLimit", "DRV_Vinr0HighLimit", false},
    {"+3.3V", SENSOR_VOLT_P3_3, nullptr, "DRV_VinP3_3LowLimit", "DRV_VinP3_3HighLimit", false},
    {"+5V", SENSOR_VOLT_P5, nullptr, "DRV_VinP5LowLimit", "DRV_VinP5HighLimit", false},
    {"+12V", SENSOR_VOLT_P12, nullptr, "DRV_VinP12LowLimit", "DRV_VinP12HighLimit", false},
    {"-12V", SENSOR_VOLT_N12, nullptr, "DRV_VinN12LowLimit", "DRV_VinN12HighLimit", false},
    {"-5V", 0, "DRV_VinN5Voltage", "DRV_VinN5LowLimit", "DRV_VinN5HighLimit", false},
    {"+5VSB", 0, "DRV_5VSB", "DRV_5VSBLowLimit", "DRV_5VSBHighLimit", false},
    {"VBat", 0, "DRV_VBattery", "DRV_VBatteryLowLimit", "DRV_VBatteryHighLimit", false},
}};

struct TemperatureRow {
    const char *name;
    int32_t mask;  // 0: read through the reading function
    const char *reading;
    const char *low;
    const char *high;
};

const std::array<TemperatureRow, 3> kTemperatureRows{{
    {"SYS", 0, "DRV_SYSTemperature", "DRV_SYSTempLowLimit", "DRV_SYSTempHighLimit"},
    {"CPU", SENSOR_TEMP_CPU, nullptr, "DRV_CPUTempLowLimit", "DRV_CPUTempHighLimit"},
    {"THR", SENSOR_TEMP_THR, nullptr, "DRV_THRTempLowLimit", "DRV_THRTempHighLimit"},
}};

struct FanRow {
    const char *name;
    int32_t mask;
    const char *low;
};

const std::array<FanRow, 3> kFanRows{{
    {"CPU", SENSOR_FAN_CPU, "DRV_CPUFanSpeedLowLimit"},
    {"CHA", SENSOR_FAN_CHA, "DRV_CHAFanSpeedLowLimit"},
    {"PWR", SENSOR_FAN_PWR, "DRV_PWRFanSpeedLowLimit"},
}};

class Library {
public:
    ~Library() {
        platform::FreeLibraryHandle(handle_);
    }

    // Loads the library and binds every function this program calls; on
    // failure *error names the file or the missing function.
    bool Load(const std::string &path, std::string *error) {
        std::string reason;
        handle_ = platform::LoadLibraryByName(path, &reason);
        if (handle_ == nullptr) {
            *error = "cannot load " + path + (reason.empty() ? std::string() : ": " + reason);
            return false;
        }
        std::vector<const char *> names = {"DRV_OpenDevFile",      "DRV_CloseDevFile",
                                           "DRVB_Initial",         "DRV_GetErrorCode",
                                           "DRV_QueryFunctionSet", "DRV_RegisterStatus",
                                           "DRV_QueryVoltage",     "DRV_QueryTemperature",
                                           "DRV_QueryFanSpeed"};
        for (const VoltageRow &row : kVoltageRows) {
            if (row.reading != nullptr) names.push_back(row.reading);
            names.push_back(row.low);
            names.push_back(row.high);
        }
        for (const TemperatureRow &row : kTemperatureRows) {
            if (row.reading != nullptr) names.push_back(row.reading);
            names.push_back(row.low);
            names.push_back(row.high);
        }
        for (const FanRow &row : kFanRows) names.push_back(row.low);
        for (const char *name : names) {
            void *address = platform::LookupSymbol(handle_, name);
            if (address == nullptr) {
                *error = path + " lacks the function " + name;
                return false;
            }
            symbols_[name] = address;
        }
        return true;
    }

    template <typename F>
    F Get(const char *name) const {
        return reinterpret_cast<F>(symbols_.at(name));
    }

private:
    platform::LibraryHandle handle_ = nullptr;
    std::map<std::string, void *, std::less<>> symbols_;
};

// ---- one round of readings --------------------------------------------------

struct Identity {
    std::string busName;
    int32_t chipId = 0;
    uint16_t smbusBase = 0;
    int16_t bridgeType = 0;
    std::optional<genport::SourceDescription> source;  // what the driver image reads
};

struct VoltageValue {
    float volts = 0;
    std::optional<float> low, high;
    bool absent = false;
};

struct TemperatureValue {
    float celsius = 0, fahrenheit = 0;
    std::optional<float> lowCelsius, highCelsius;
};

struct FanValue {
    int32_t rpm = 0;
    std::optional<int32_t> low;
};

struct Snapshot {
    std::array<VoltageValue, kVoltageRows.size()> voltages;
    std::array<TemperatureValue, kTemperatureRows.size()> temperatures;
    std::array<FanValue, kFanRows.size()> fans;
    int32_t status = 0;
    std::array<int32_t, 4> functionSet{};
};

std::optional<float> ReadVoltageLimit(const Library &lib, const char *name) {
    float volts = 0;
    if (lib.Get<VoltLimitFn>(name)('r', &volts) == 0) return std::nullopt;
    return volts;
}

std::optional<float> ReadTemperatureLimit(const Library &lib, const char *name) {
    float celsius = 0, fahrenheit = 0;
    if (lib.Get<TempLimitFn>(name)('r', 'C', &celsius, &fahrenheit) == 0) return std::nullopt;
    return celsius;
}

// Reads everything; false when a stop signal arrived in between (the
// remaining calls are skipped so the program ends promptly).
bool ReadSnapshot(const Library &lib, Snapshot *out) {
    for (std::size_t i = 0; i < kVoltageRows.size(); ++i) {
        if (platform::StopRequested()) return false;
        const VoltageRow &row = kVoltageRows[i];
        VoltageValue &value = out->voltages[i];
        value.volts = row.mask != 0 ? lib.Get<QueryVoltageFn>("DRV_QueryVoltage")(row.mask)
                                    : lib.Get<VoltsFn>(row.reading)();
        value.absent = row.core && value.volts < kAbsentCoreVolts;
        value.low = ReadVoltageLimit(lib, row.low);
        value.high = ReadVoltageLimit(lib, row.high);
    }
    for (std::size_t i = 0; i < kTemperatureRows.size(); ++i) {
        if (platform::StopRequested()) return false;
        const TemperatureRow &row = kTemperatureRows[i];
        TemperatureValue &value = out->temperatures[i];
        if (row.mask != 0) {
            lib.Get<QueryTempFn>("DRV_QueryTemperature")(row.mask, &value.celsius,
                                                         &value.fahrenheit);
        } else {
            lib.Get<TempFn>(row.reading)(&value.celsius, &value.fahrenheit);
        }
        value.lowCelsius = ReadTemperatureLimit(lib, row.low);
        value.highCelsius = ReadTemperatureLimit(lib, row.high);
    }
    for (std::size_t i = 0; i < kFanRows.size(); ++i) {
        if (platform::StopRequested()) return false;
        FanValue &value = out->fans[i];
        value.rpm = lib.Get<QueryFanFn>("DRV_QueryFanSpeed")(kFanRows[i].mask);
        int32_t low = 0;
        value.low.reset();
        if (lib.Get<FanLimitFn>(kFanRows[i].low)('r', &low) != 0) value.low = low;
    }
    if (platform::StopRequested()) return false;
    lib.Get<SetFn>("DRV_RegisterStatus")(&out->status);
    lib.Get<SetFn>("DRV_QueryFunctionSet")(out->functionSet.data());
    return true;
}

// ---- output ------------------------------------------------------------------

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Hex(uint32_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string FanText(int32_t rpm) {
    if (rpm == -1) return "stopped";
    if (rpm == 0) return "no count";
    return std::to_string(rpm) + " rpm";
}

void PrintTable(const Identity &id, const Snapshot &s, std::FILE *out) {
    std::string text;
    auto cell = [](std::string value, std::size_t width) {
        if (value.size() < width) value.insert(0, width - value.size(), ' ');
        return value;
    };
    auto optVolts = [&](const std::optional<float> &v) {
        return v ? Fixed(*v, 3) + " V" : std::string("-");
    };
    auto optDegrees = [&](const std::optional<float> &v) {
        return v ? Fixed(*v, 1) + " C" : std::string("-");
    };

    text += "Chip      " + id.busName + ", chip ID " + Hex(static_cast<uint32_t>(id.chipId), 2) +
            ", SMBus base " + Hex(id.smbusBase, 4) + "\n";
    if (id.source) text += "Source    " + genport::SourceSummary(*id.source) + "\n";
    text += "Status    " + Hex(static_cast<uint32_t>(s.status), 4) + "\n\n";

    text += "Voltage         reading        low       high\n";
    for (std::size_t i = 0; i < kVoltageRows.size(); ++i) {
        const VoltageValue &v = s.voltages[i];
        std::string name = kVoltageRows[i].name;
        name.resize(12, ' ');
        text += "  " + name + cell(v.absent ? "N/A" : Fixed(v.volts, 3) + " V", 9) +
                cell(optVolts(v.low), 11) + cell(optVolts(v.high), 11) + "\n";
    }
    text += "\nTemperature     reading             low       high\n";
    for (std::size_t i = 0; i < kTemperatureRows.size(); ++i) {
        const TemperatureValue &t = s.temperatures[i];
        std::string name = kTemperatureRows[i].name;
        name.resize(12, ' ');
        text += "  " + name + cell(Fixed(t.celsius, 1) + " C", 8) +
                cell("(" + Fixed(t.fahrenheit, 1) + " F)", 10) + cell(optDegrees(t.lowCelsius), 10) +
                cell(optDegrees(t.highCelsius), 11) + "\n";
    }
    text += "\nFan             reading        low\n";
    for (std::size_t i = 0; i < kFanRows.size(); ++i) {
        const FanValue &f = s.fans[i];
        std::string name = kFanRows[i].name;
        name.resize(12, ' ');
        text += "  " + name + cell(FanText(f.rpm), 10) +
                cell(f.low ? std::to_string(*f.low) + " rpm" : std::string("-"), 11) + "\n";
    }
    if (id.source) text += genport::SourceInputs(*id.source);
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// The shortest text that reads back as the same float; null for values
// JSON cannot hold.
std::string JsonNumber(float value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string JsonString(std::string_view value) {
    std::string text = "\"";
    for (const char c : value) {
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

template <typename T, typename F>
std::string JsonOptional(const std::optional<T> &value, F format) {
    return value ? format(*value) : std::string("null");
}

// One JSON object on one line (so --watch gives one object per line).
void PrintJson(const Identity &id, const Snapshot &s, std::FILE *out) {
    auto integer = [](int32_t v) { return std::to_string(v); };
    std::string text = "{\"chip\":{\"bus_name\":" + JsonString(id.busName) +
                       ",\"chip_id\":" + std::to_string(id.chipId) +
                       ",\"smbus_base\":" + std::to_string(id.smbusBase) +
                       ",\"bridge_type\":" + std::to_string(id.bridgeType) + "}";
    if (id.source) text += "," + genport::SourceJson(*id.source);
    text += ",\"status\":" + std::to_string(s.status);
    text += ",\"function_set\":[";
    for (std::size_t i = 0; i < s.functionSet.size(); ++i) {
        text += (i ? "," : "") + std::to_string(s.functionSet[i]);
    }
    text += "],\"voltages\":[";
    for (std::size_t i = 0; i < kVoltageRows.size(); ++i) {
        const VoltageValue &v = s.voltages[i];
        text += std::string(i ? "," : "") + "{\"name\":" + JsonString(kVoltageRows[i].name) +
                ",\"volts\":" + JsonNumber(v.volts) +
                ",\"present\":" + (v.absent ? "false" : "true") +
                ",\"low\":" + JsonOptional(v.low, JsonNumber) +
                ",\"high\":" + JsonOptional(v.high, JsonNumber) + "}";
    }
    text += "],\"temperatures\":[";
    for (std::size_t i = 0; i < kTemperatureRows.size(); ++i) {
        const TemperatureValue &t = s.temperatures[i];
        text += std::string(i ? "," : "") + "{\"name\":" + JsonString(kTemperatureRows[i].name) +
                ",\"celsius\":" + JsonNumber(t.celsius) +
                ",\"fahrenheit\":" + JsonNumber(t.fahrenheit) +
                ",\"low_celsius\":" + JsonOptional(t.lowCelsius, JsonNumber) +
                ",\"high_celsius\":" + JsonOptional(t.highCelsius, JsonNumber) + "}";
    }
    text += "],\"fans\":[";
    for (std::size_t i = 0; i < kFanRows.size(); ++i) {
        const FanValue &f = s.fans[i];
        const char *state = f.rpm == -1 ? "stopped" : f.rpm == 0 ? "no_count" : "turning";
        text += std::string(i ? "," : "") + "{\"name\":" + JsonString(kFanRows[i].name) +
                ",\"rpm\":" + std::to_string(f.rpm) + ",\"state\":\"" + state + "\"" +
                ",\"low_rpm\":" + JsonOptional(f.low, integer) + "}";
    }
    text += "]}\n";
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

// ---- program -----------------------------------------------------------------

struct Options {
    bool json = false;
    bool watch = false;
    bool help = false;
};

const char *const kUsage =
    "Usage: corvsense [--json] [--watch] [--help]\n"
    "\n"
    "Reads the hardware-monitoring chip through libsensgate.so (taken from the\n"
    "directory of this program) and prints every channel: the voltages, both\n"
    "processors' core voltages, the temperatures and fans with the chip's own\n"
    "limit registers, the status word and the chip's identity.\n"
    "\n"
    "  --json    one JSON object per reading instead of the table\n"
    "  --watch   read again once a second until interrupted (Ctrl+C)\n"
    "  --help    show this text\n"
    "\n"
    "Exit status: 0 done, 1 the device could not be opened or identified,\n"
    "2 libsensgate.so could not be loaded or lacks a function, 64 bad usage,\n"
    "130 interrupted before a single reading was printed.\n";

std::optional<Options> ParseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else {
            std::fprintf(stderr, "corvsense: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

int Run(const Options &options, const Library &lib) {
    const auto closeDevice = lib.Get<VoidFn>("DRV_CloseDevFile");
    const auto getErrorCode = lib.Get<VoidFn>("DRV_GetErrorCode");

    if (lib.Get<VoidFn>("DRV_OpenDevFile")() == 0) {
        const int32_t code = getErrorCode();
        std::fprintf(stderr, "%s\n", corvmon::OpenFailMessage(code).c_str());
        return kExitDevice;
    }

    // From here the device is open: every way out closes it.
    char busName[40] = {};
    std::snprintf(busName, sizeof busName, "%s", corvmon::kNoMatchedChip);
    HardwareInfoB info{};
    info.BusName = busName;
    if (lib.Get<InitialFn>("DRVB_Initial")(&info) == 0) {
        const int32_t code = getErrorCode();
        std::fprintf(stderr, "%s\n", corvmon::InitialFailMessage(code, busName).c_str());
        closeDevice();
        return kExitDevice;
    }
    busName[sizeof busName - 1] = '\0';
    const Identity identity{busName, info.ChipId, info.SmbusBase, info.BridgeType,
                            genport::DescribeLoadedImage(platform::ProgramDirectory())};

    int status = kExitOk;
    bool printed = false;
    platform::Clock &clock = platform::SystemClock();
    std::uint64_t next = clock.NowMilliseconds();
    while (!platform::StopRequested()) {
        Snapshot snapshot;
        if (!ReadSnapshot(lib, &snapshot)) break;
        if (options.watch && !options.json && printed &&
            platform::StandardOutputIsTerminal()) {
            std::fputs("\033[H\033[J", stdout);
        } else if (options.watch && !options.json && printed) {
            std::fputs("\n", stdout);
        }
        if (options.json) {
            PrintJson(identity, snapshot, stdout);
        } else {
            PrintTable(identity, snapshot, stdout);
        }
        printed = true;
        if (!options.watch) break;
        // One reading a second; a reading that took longer starts the next at once.
        next += 1000;
        const std::uint64_t now = clock.NowMilliseconds();
        if (now > next) next = now;
        platform::SleepUnlessStopRequested(static_cast<std::uint32_t>(next - now));
    }
    if (!printed) status = kExitInterrupted;
    closeDevice();
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    platform::WatchStopRequests();

    const std::string directory = corvmon::LayoutAround(platform::ProgramDirectory()).libraryDir;
    if (directory.empty()) {
        std::fprintf(stderr, "corvsense: cannot find its own directory\n");
        return kExitLibrary;
    }
    Library lib;
    std::string error;
    if (!lib.Load(directory + platform::LibraryFileName("sensgate"), &error)) {
        std::fprintf(stderr, "corvsense: %s\n", error.c_str());
        return kExitLibrary;
    }
    return Run(*options, lib);
}
