#include "chip_reader.h"

#include <chrono>
#include <cstdio>

#include "alarms.h"
#include "catalog/functions.h"
#include "catalog/inputs.h"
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

using catalog::Function;
using catalog::Input;
using catalog::Kind;

constexpr const auto &kVoltageInputs = catalog::kInputsOf<Kind::Voltage>;
constexpr const auto &kTemperatureInputs = catalog::kInputsOf<Kind::Temperature>;
constexpr const auto &kFanInputs = catalog::kInputsOf<Kind::Fan>;

// An input is read through its mask's query when it has a mask, else
// through its own reading function.
bool Queried(const catalog::InputRow &row) { return row.mask != 0; }
const char *Named(Function function) { return catalog::InterfaceName(function); }

// The program's words on one line.
std::string OneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char &c : text)
        if (c == '\n') c = ' ';
    return text;
}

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
    const auto readingAndLimits = [&names](const auto &inputs) {
        for (const Input input : inputs) {
            const catalog::InputRow &row = catalog::Of(input);
            if (!Queried(row)) names.push_back(Named(row.reading));
            names.push_back(Named(row.low));
            names.push_back(Named(row.high));
        }
    };
    readingAndLimits(kVoltageInputs);
    readingAndLimits(kTemperatureInputs);
    for (const Input input : kFanInputs) names.push_back(Named(catalog::Of(input).low));
    return names;
}

corvane::Result<void> ChipReader::Open(Wording wording) {
    const auto errorCode = library_.Get<VoidFn>("DRV_GetErrorCode");
    turns_.BeginReading();
    openRefused_ = false;
    std::int32_t opened = 0;
    Make([&] { opened = library_.Get<VoidFn>("DRV_OpenDevFile")(); });
    if (opened == 0) {
        // The device's own failure, whatever the call took.
        openRefused_ = true;
        const std::int32_t code = errorCode();
        std::string text = corvmon::TerminalText(corvmon::OpenFailMessage(code));
        if (wording == Wording::OneLine) {
            // Without a code the port driver did not start; the chip
            // module said why on standard error.
            text = OneLine(text);
            if (code == 0) text += " The port driver could not be installed or started.";
        }
        return corvane::Fail(text);
    }
    open_ = true;

    char busName[40] = {};
    std::snprintf(busName, sizeof busName, "%s", corvmon::kNoMatchedChip);
    HardwareInfoB info{};
    info.BusName = busName;
    std::int32_t identified = 0;
    const bool reached = Make([&] { identified = library_.Get<InitialFn>("DRVB_Initial")(&info); });
    if (!reached || identified == 0) {
        const std::int32_t code = errorCode();
        // A chip that could not be had answers as none: the holder is named
        // instead of the code's text.
        std::string text = reached ? corvmon::TerminalText(corvmon::InitialFailMessage(code, busName))
                                   : turns_.Reason();
        Close();
        return corvane::Fail(reached && wording == Wording::OneLine ? OneLine(text) : text);
    }
    busName[sizeof busName - 1] = '\0';
    identity_ = ChipIdentity{busName, info.ChipId, info.SmbusBase, info.BridgeType};
    return corvane::Ok();
}

corvane::Result<void> ChipReader::Recheck(Snapshot *reading) {
    const auto errorCode = library_.Get<VoidFn>("DRV_GetErrorCode");
    const auto described = [](const char *what, std::int32_t code) {
        const std::string text = corvmon::ErrTextFor(code);
        return std::string(what) + " (error " + std::to_string(code) + ")" +
               (text.empty() ? std::string() : ": " + text);
    };
    std::string problem;  // the first one found
    if (const std::int32_t code = errorCode(); code != 0)
        problem = described("the library reported a failed call", code);
    if (turns_.Failed()) return corvane::Fail(turns_.Reason());

    // Always asked, so a code its failure leaves is not taken for the next
    // reading's.
    char busName[40] = {};
    HardwareInfoB info{};
    info.BusName = busName;
    std::int32_t identified = 0;
    if (!Make([&] { identified = library_.Get<InitialFn>("DRVB_Initial")(&info); })) {
        errorCode();  // what a chip that does not answer leaves
        return corvane::Fail(turns_.Reason());
    }
    if (identified == 0) {
        const std::int32_t code = errorCode();
        if (problem.empty()) problem = described("the chip was not identified again", code);
    }
    reading->source = genport::DescribeLoadedImage(libraryDirectory_);
    if (!problem.empty()) return corvane::Fail(problem);
    return corvane::Ok();
}

corvane::Result<void> ChipReader::HadTheChip() const {
    if (!turns_.Failed() || openRefused_) return corvane::Ok();
    return corvane::Fail(turns_.Reason());
}

void ChipReader::Close() {
    if (!open_) return;
    open_ = false;
    library_.Get<VoidFn>("DRV_CloseDevFile")();
}

bool ChipReader::Read(Snapshot *out, const Snapshot *limitsFrom) {
    const BoundLibrary &lib = library_;
    turns_.BeginReading();
    openRefused_ = false;
    // Kept limits only from a snapshot of this reader's rows.
    if (limitsFrom != nullptr &&
        (limitsFrom->voltages.size() != kVoltageInputs.size() ||
         limitsFrom->temperatures.size() != kTemperatureInputs.size() ||
         limitsFrom->fans.size() != kFanInputs.size()))
        limitsFrom = nullptr;
    Snapshot s;
    s.time = std::chrono::system_clock::now();
    s.chip = identity_;
    for (std::size_t i = 0; i < kVoltageInputs.size(); ++i) {
        const catalog::InputRow &row = catalog::Of(kVoltageInputs[i]);
        if (platform::StopRequested()) return false;
        VoltageReading v;
        v.input = row.id;
        if (!Make([&] {
                v.volts = Queried(row) ? lib.Get<QueryVoltageFn>("DRV_QueryVoltage")(row.mask)
                                       : lib.Get<VoltsFn>(Named(row.reading))();
            }))
            return true;
        // A processor's core voltage: 0 V means an empty socket.
        v.present = !(row.processor >= 0 && v.volts < kAbsentCoreVolts);
        if (!Make([&] {
                TakeLimits(v, limitsFrom ? &limitsFrom->voltages[i] : nullptr,
                           [&](const char *name) { return VoltageLimit(lib, name); },
                           Named(row.low), Named(row.high));
            }))
            return true;
        s.voltages.push_back(v);
    }
    for (std::size_t i = 0; i < kTemperatureInputs.size(); ++i) {
        const catalog::InputRow &row = catalog::Of(kTemperatureInputs[i]);
        if (platform::StopRequested()) return false;
        TemperatureReading t;
        t.input = row.id;
        Degrees &d = t.reading;
        if (!Make([&] {
                if (Queried(row)) {
                    lib.Get<QueryTempFn>("DRV_QueryTemperature")(row.mask, &d.celsius, &d.fahrenheit);
                } else {
                    lib.Get<TempFn>(Named(row.reading))(&d.celsius, &d.fahrenheit);
                }
            }))
            return true;
        if (!Make([&] {
                TakeLimits(t, limitsFrom ? &limitsFrom->temperatures[i] : nullptr,
                           [&](const char *name) { return TemperatureLimit(lib, name); },
                           Named(row.low), Named(row.high));
            }))
            return true;
        s.temperatures.push_back(t);
    }
    for (std::size_t i = 0; i < kFanInputs.size(); ++i) {
        const catalog::InputRow &row = catalog::Of(kFanInputs[i]);
        if (platform::StopRequested()) return false;
        FanReading f;
        f.input = row.id;
        if (!Make([&] { f.rpm = lib.Get<QueryFanFn>("DRV_QueryFanSpeed")(row.mask); })) return true;
        int32_t low = 0;
        if (limitsFrom != nullptr) {
            f.low = limitsFrom->fans[i].low;
        } else {
            std::int32_t answered = 0;
            if (!Make([&] { answered = lib.Get<FanLimitFn>(Named(row.low))('r', &low); })) return true;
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
