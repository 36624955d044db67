#include "chip_reader.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "alarms.h"
#include "platform/console.h"
#include "sensor_api.h"
#include "startup_messages.h"

namespace corvsense {

namespace {

using VoidFn = int32_t(SENSOR_CALL *)(void);
using InitialFn = int32_t(SENSOR_CALL *)(HardwareInfoB *);
using WordFn = int32_t(SENSOR_CALL *)(int32_t *);
using VoltsFn = float(SENSOR_CALL *)(void);
using VoltLimitFn = int32_t(SENSOR_CALL *)(char, float *);
using QueryVoltageFn = float(SENSOR_CALL *)(int32_t);
using TempFn = int32_t(SENSOR_CALL *)(float *, float *);
using QueryTempFn = int32_t(SENSOR_CALL *)(int32_t, float *, float *);
using TempLimitFn = int32_t(SENSOR_CALL *)(char, char, float *, float *);
using QueryFanFn = int32_t(SENSOR_CALL *)(int32_t);
using FanLimitFn = int32_t(SENSOR_CALL *)(char, int32_t *);

// A core voltage below this is an empty socket, as the monitor program shows it.
constexpr float kAbsentCoreVolts = 0.8f;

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

std::optional<float> VoltageLimit(const BoundLibrary &lib, const char *name) {
    float volts = 0;
    if (lib.Get<VoltLimitFn>(name)('r', &volts) == 0) return std::nullopt;
    return volts;
}

std::optional<Degrees> TemperatureLimit(const BoundLibrary &lib, const char *name) {
    Degrees limit;
    if (lib.Get<TempLimitFn>(name)('r', 'C', &limit.celsius, &limit.fahrenheit) == 0)
        return std::nullopt;
    return limit;
}

// A reading's low and high limits: those of `kept` when given, else read
// from the chip by the two functions named.
template <typename Reading, typename ReadLimit>
void TakeLimits(Reading &reading, const Reading *kept, ReadLimit read, const char *low,
                const char *high) {
    if (kept != nullptr) {
        reading.low = kept->low;
        reading.high = kept->high;
    } else {
        reading.low = read(low);
        reading.high = read(high);
    }
}

}  // namespace

std::vector<const char *> ChipReader::Functions() {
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
    return names;
}

bool ChipReader::Open(Failure *failure) {
    const auto errorCode = library_.Get<VoidFn>("DRV_GetErrorCode");
    turns_.BeginReading();
    std::int32_t opened = 0;
    Make([&] { opened = library_.Get<VoidFn>("DRV_OpenDevFile")(); });
    if (opened == 0) {
        failure->stage = Stage::Open;
        failure->code = errorCode();
        failure->message = corvmon::TerminalText(corvmon::OpenFailMessage(failure->code));
        return false;
    }
    open_ = true;

    char busName[40] = {};
    std::snprintf(busName, sizeof busName, "%s", corvmon::kNoMatchedChip);
    HardwareInfoB info{};
    info.BusName = busName;
    std::int32_t identified = 0;
    const bool reached = Make([&] { identified = library_.Get<InitialFn>("DRVB_Initial")(&info); });
    if (!reached || identified == 0) {
        failure->stage = Stage::Identify;
        failure->code = errorCode();
        // A chip that could not be had answers as none: the holder is named
        // instead of the code's text.
        failure->chipBusy = !reached;
        failure->message = reached ? corvmon::TerminalText(
                                         corvmon::InitialFailMessage(failure->code, busName))
                                   : turns_.Reason();
        Close();
        return false;
    }
    busName[sizeof busName - 1] = '\0';
    identity_ = ChipIdentity{busName, info.ChipId, info.SmbusBase, info.BridgeType};
    return true;
}

std::optional<std::string> ChipReader::Recheck(Snapshot *reading) {
    const auto errorCode = library_.Get<VoidFn>("DRV_GetErrorCode");
    const auto described = [](const char *what, std::int32_t code) {
        const std::string text = corvmon::ErrTextFor(code);
        return std::string(what) + " (error " + std::to_string(code) + ")" +
               (text.empty() ? std::string() : ": " + text);
    };
    std::optional<std::string> problem;
    if (const std::int32_t code = errorCode(); code != 0)
        problem = described("the library reported a failed call", code);
    if (turns_.Failed()) return turns_.Reason();

    // Always asked, so a code its failure leaves is not taken for the next
    // reading's.
    char busName[40] = {};
    HardwareInfoB info{};
    info.BusName = busName;
    std::int32_t identified = 0;
    if (!Make([&] { identified = library_.Get<InitialFn>("DRVB_Initial")(&info); })) {
        errorCode();  // what a chip that does not answer leaves
        return turns_.Reason();
    }
    if (identified == 0) {
        const std::int32_t code = errorCode();
        if (!problem) problem = described("the chip was not identified again", code);
    }
    reading->source = genport::DescribeLoadedImage(libraryDirectory_);
    return problem;
}

std::optional<std::string> ChipReader::ChipBusy() const {
    if (!turns_.Failed()) return std::nullopt;
    return turns_.Reason();
}

void ChipReader::Close() {
    if (!open_) return;
    open_ = false;
    library_.Get<VoidFn>("DRV_CloseDevFile")();
}

bool ChipReader::Read(Snapshot *out, const Snapshot *limitsFrom) {
    const BoundLibrary &lib = library_;
    turns_.BeginReading();
    // Kept limits only from a snapshot of this reader's rows.
    if (limitsFrom != nullptr &&
        (limitsFrom->voltages.size() != kVoltageRows.size() ||
         limitsFrom->temperatures.size() != kTemperatureRows.size() ||
         limitsFrom->fans.size() != kFanRows.size()))
        limitsFrom = nullptr;
    Snapshot s;
    s.time = std::chrono::system_clock::now();
    s.chip = identity_;
    for (std::size_t i = 0; i < kVoltageRows.size(); ++i) {
        const VoltageRow &row = kVoltageRows[i];
        if (platform::StopRequested()) return false;
        VoltageReading v;
        v.name = row.name;
        if (!Make([&] {
                v.volts = row.mask != 0 ? lib.Get<QueryVoltageFn>("DRV_QueryVoltage")(row.mask)
                                        : lib.Get<VoltsFn>(row.reading)();
            }))
            return true;
        v.present = !(row.core && v.volts < kAbsentCoreVolts);
        if (!Make([&] {
                TakeLimits(v, limitsFrom ? &limitsFrom->voltages[i] : nullptr,
                           [&](const char *name) { return VoltageLimit(lib, name); }, row.low,
                           row.high);
            }))
            return true;
        s.voltages.push_back(v);
    }
    for (std::size_t i = 0; i < kTemperatureRows.size(); ++i) {
        const TemperatureRow &row = kTemperatureRows[i];
        if (platform::StopRequested()) return false;
        TemperatureReading t;
        t.name = row.name;
        Degrees &d = t.reading;
        if (!Make([&] {
                if (row.mask != 0) {
                    lib.Get<QueryTempFn>("DRV_QueryTemperature")(row.mask, &d.celsius, &d.fahrenheit);
                } else {
                    lib.Get<TempFn>(row.reading)(&d.celsius, &d.fahrenheit);
                }
            }))
            return true;
        if (!Make([&] {
                TakeLimits(t, limitsFrom ? &limitsFrom->temperatures[i] : nullptr,
                           [&](const char *name) { return TemperatureLimit(lib, name); }, row.low,
                           row.high);
            }))
            return true;
        s.temperatures.push_back(t);
    }
    for (std::size_t i = 0; i < kFanRows.size(); ++i) {
        const FanRow &row = kFanRows[i];
        if (platform::StopRequested()) return false;
        FanReading f;
        f.name = row.name;
        if (!Make([&] { f.rpm = lib.Get<QueryFanFn>("DRV_QueryFanSpeed")(row.mask); })) return true;
        int32_t low = 0;
        if (limitsFrom != nullptr) {
            f.low = limitsFrom->fans[i].low;
        } else {
            std::int32_t answered = 0;
            if (!Make([&] { answered = lib.Get<FanLimitFn>(row.low)('r', &low); })) return true;
            if (answered != 0) f.low = low;
        }
        s.fans.push_back(f);
    }
    if (platform::StopRequested()) return false;
    if (!Make([&] { lib.Get<WordFn>("DRV_RegisterStatus")(&s.status); })) return true;
    lib.Get<WordFn>("DRV_QueryFunctionSet")(s.functionSet.data());
    s.statusNames = StatusNames(s.status);
    MarkAlarms(s);
    // The chip module loaded the driver image from its own directory when
    // the device was opened; only that running copy is asked, after the
    // reading, so what it says about failed requests covers it.
    s.source = genport::DescribeLoadedImage(libraryDirectory_);
    *out = std::move(s);
    return true;
}

}  // namespace corvsense
