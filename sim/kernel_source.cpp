// The kernel source: libsensors' chips and features bound to the board's
// inputs, read on request. The only file that talks to libsensors.
#include "sim/kernel_source.h"

#include <sensors/error.h>
#include <sensors/sensors.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace sim {
namespace {

// libsensors keeps one process-wide state.
std::atomic<bool> g_inUse{false};

// Parse errors libsensors reports while it reads a configuration, and the
// name of the file it reads from a stream we opened.
std::vector<std::string> *g_parseErrors = nullptr;
std::string g_configName;

void CollectParseError(const char *err, const char *filename, int lineno) {
    if (g_parseErrors == nullptr) return;
    std::string where = filename != nullptr ? filename : g_configName;
    if (lineno > 0) where += ":" + std::to_string(lineno);
    g_parseErrors->push_back(where + ": " + (err != nullptr ? err : "error"));
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string ChipText(const sensors_chip_name *chip) {
    char name[256];
    if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0) return chip->prefix;
    return name;
}

// A control character in a name read from the kernel or a configuration
// would break a message or the description's lines.
std::string Printable(std::string text) {
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
}

sensors_feature_type FeatureTypeOf(InputKind kind) {
    switch (kind) {
    case InputKind::Voltage: return SENSORS_FEATURE_IN;
    case InputKind::Temperature: return SENSORS_FEATURE_TEMP;
    case InputKind::Fan: return SENSORS_FEATURE_FAN;
    case InputKind::Intrusion: return SENSORS_FEATURE_INTRUSION;
    }
    return SENSORS_FEATURE_UNKNOWN;
}

const char *KindText(sensors_feature_type type) {
    switch (type) {
    case SENSORS_FEATURE_IN: return "a voltage";
    case SENSORS_FEATURE_TEMP: return "a temperature";
    case SENSORS_FEATURE_FAN: return "a fan";
    case SENSORS_FEATURE_INTRUSION: return "an intrusion detector";
    default: return "another kind of sensor";
    }
}

// The subfeatures each kind of input reads: its reading, low and high
// limits (or hysteresis and maximum), fan divisor and alarm flag.
struct SubfeatureTypes {
    sensors_subfeature_type input, low, high, divisor, alarm;
};

SubfeatureTypes SubfeaturesOf(InputKind kind) {
    constexpr auto none = SENSORS_SUBFEATURE_UNKNOWN;
    switch (kind) {
    case InputKind::Voltage:
        return {SENSORS_SUBFEATURE_IN_INPUT, SENSORS_SUBFEATURE_IN_MIN, SENSORS_SUBFEATURE_IN_MAX,
                none, SENSORS_SUBFEATURE_IN_ALARM};
    case InputKind::Temperature:
        return {SENSORS_SUBFEATURE_TEMP_INPUT, SENSORS_SUBFEATURE_TEMP_MAX_HYST,
                SENSORS_SUBFEATURE_TEMP_MAX, none, SENSORS_SUBFEATURE_TEMP_ALARM};
    case InputKind::Fan:
        return {SENSORS_SUBFEATURE_FAN_INPUT, SENSORS_SUBFEATURE_FAN_MIN, none,
                SENSORS_SUBFEATURE_FAN_DIV, SENSORS_SUBFEATURE_FAN_ALARM};
    case InputKind::Intrusion:
        return {SENSORS_SUBFEATURE_INTRUSION_ALARM, none, none, none, none};
    }
    return {none, none, none, none, none};
}

// A readable subfeature's number, or -1.
int Readable(const sensors_chip_name *chip, const sensors_feature *feature,
             sensors_subfeature_type type) {
    if (type == SENSORS_SUBFEATURE_UNKNOWN) return -1;
    const sensors_subfeature *sub = sensors_get_subfeature(chip, feature, type);
    if (sub == nullptr || (sub->flags & SENSORS_MODE_R) == 0) return -1;
    return sub->number;
}

std::string SubfeatureName(const sensors_chip_name *chip, const sensors_feature *feature,
                           sensors_subfeature_type type) {
    const sensors_subfeature *sub = sensors_get_subfeature(chip, feature, type);
    return sub != nullptr && sub->name != nullptr ? Printable(sub->name) : feature->name;
}

// A number as a message shows it, whatever the process's locale: "nan",
// "-inf", "1e+12", "-500".
std::string ValueText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A limit the kernel gives is taken when it is a number at all; one beyond
// the registers' range saturates there, as the chip's own would (a drive
// that shows 65261.85 degrees for "no limit" gets the highest the chip
// holds). NaN and infinities are no limit.
std::optional<double> FiniteOnly(std::optional<double> value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string LabelOf(const sensors_chip_name *chip, const sensors_feature *feature) {
    char *label = sensors_get_label(chip, feature);
    if (label == nullptr) return feature->name;
    std::string text = Printable(label);
    std::free(label);
    return text;
}

// A whole number from a file of the chip's directory (the alarm word and
// beep mask, which libsensors does not offer as features).
std::optional<std::uint32_t> ReadChipWord(const sensors_chip_name *chip, const char *name) {
    const std::string path = std::string(chip->path) + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return std::nullopt;
    unsigned long value = 0;
    const int fields = std::fscanf(file, "%lu", &value);
    std::fclose(file);
    if (fields != 1) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Limits and divisors are read with every this many readings.
constexpr int kSlowReadEvery = 10;

struct Binding {
    const sensors_chip_name *chip = nullptr;  // libsensors' own, valid until cleanup
    const sensors_feature *feature = nullptr;
    // Subfeature numbers (-1: the sensor has none).
    int input = -1, low_ = -1, high_ = -1, divisor_ = -1, alarm = -1;
    // The limits and divisor as last read.
    bool limitsRead = false;
    std::optional<double> low, high;
    std::optional<int> divisor;
    bool pinVolts = false;  // a chip of the family read register for register
    InputKind kind = InputKind::Voltage;
    std::string inputName;  // the reading's subfeature: "fan1_input"
    std::string name;   // "<chip>/<feature>"
    std::string label;
    std::string note;   // why unconnected
    std::string failure;  // the last read's error, empty while it reads
    bool inAlarmWord = false;  // read as a bit of the family chip's alarm word
};

}  // namespace

struct KernelSource::State {
    Sink sink;
    bool chipMode = false;
    const sensors_chip_name *familyChip = nullptr;
    const FamilyChip *family = nullptr;
    int beepEnable = -1;
    std::optional<std::uint32_t> beepMask;  // as last read
    int reads = 0;
    std::array<Binding, kBoardInputCount> inputs;

    ~State() {
        sensors_cleanup();
        g_inUse = false;
    }

    void Say(const std::string &line) const {
        if (sink) sink(line);
    }

    void Bind(Binding &b, const sensors_chip_name *chip, const sensors_feature *feature,
              InputKind kind) const {
        const SubfeatureTypes types = SubfeaturesOf(kind);
        b.chip = chip;
        b.feature = feature;
        b.input = Readable(chip, feature, types.input);
        b.low_ = Readable(chip, feature, types.low);
        b.high_ = Readable(chip, feature, types.high);
        b.divisor_ = Readable(chip, feature, types.divisor);
        b.alarm = Readable(chip, feature, types.alarm);
        b.pinVolts = chipMode && chip == familyChip;
        b.kind = kind;
        b.inputName = SubfeatureName(chip, feature, types.input);
        b.name = Printable(ChipText(chip)) + "/" + feature->name;
        b.label = LabelOf(chip, feature);
        if (b.input < 0) {
            b.note = b.name + " cannot be read";
            b.chip = nullptr;
        }
    }

    // The feature of one chip named `text` or labelled so (case does not
    // matter for labels).
    static const sensors_feature *FindFeature(const sensors_chip_name *chip,
                                              std::string_view text) {
        const std::string wanted = Lower(text);
        int nr = 0;
        while (const sensors_feature *feature = sensors_get_features(chip, &nr)) {
            if (text == feature->name || Lower(LabelOf(chip, feature)) == wanted) return feature;
        }
        return nullptr;
    }

    // sensor.<key> = <chip>/<feature or label>: the first detected chip the
    // chip name (wildcards allowed) matches that has such a sensor.
    void BindNamed(Binding &b, const catalog::InputRow &input, const std::string &text,
                   const std::string &where) {
        const std::string line = where + ": sensor." + input.key + " = " + text;
        const auto slash = text.find('/');
        const std::string chipText = text.substr(0, slash);
        const std::string featureText = text.substr(slash + 1);
        sensors_chip_name match{};
        if (const int rc = sensors_parse_chip_name(chipText.c_str(), &match); rc != 0) {
            b.note = "bad chip name '" + chipText + "' (libsensors: " + sensors_strerror(rc) + ")";
            Say(line + ": " + b.note + "; " + input.key + " reads as unconnected");
            return;
        }
        bool anyChip = false;
        const sensors_feature *wrongKind = nullptr;
        const sensors_chip_name *wrongChip = nullptr;
        int nr = 0;
        while (const sensors_chip_name *chip = sensors_get_detected_chips(&match, &nr)) {
            anyChip = true;
            const sensors_feature *feature = FindFeature(chip, featureText);
            if (feature == nullptr) continue;
            if (feature->type != FeatureTypeOf(input.kind)) {
                if (wrongKind == nullptr) {
                    wrongKind = feature;
                    wrongChip = chip;
                }
                continue;
            }
            Bind(b, chip, feature, input.kind);
            sensors_free_chip_name(&match);
            if (b.chip == nullptr) Say(line + ": " + b.note + "; " + input.key + " reads as unconnected");
            return;
        }
        sensors_free_chip_name(&match);
        if (wrongKind != nullptr) {
            b.note = Printable(ChipText(wrongChip)) + "/" + wrongKind->name + " is " +
                     KindText(wrongKind->type) + " sensor, not " +
                     KindText(FeatureTypeOf(input.kind));
        } else if (!anyChip) {
            b.note = "libsensors finds no chip '" + Printable(chipText) + "'";
        } else {
            b.note = "no sensor named or labelled '" + Printable(featureText) + "' on " +
                     Printable(chipText);
        }
        Say(line + ": " + b.note + "; " + input.key + " reads as unconnected");
    }

    // The default for chip mode: the family chip's own feature.
    void BindFamily(Binding &b, const catalog::InputRow &input) const {
        if (input.hwmonFeature == nullptr) {
            if (input.kind == InputKind::Intrusion) {
                b.name = Printable(ChipText(familyChip)) + "/alarms";
                b.label = "alarm bit " + std::to_string(input.alarmBit);
                b.inAlarmWord = true;
            }
            return;
        }
        int nr = 0;
        while (const sensors_feature *feature = sensors_get_features(familyChip, &nr)) {
            if (std::strcmp(feature->name, input.hwmonFeature) == 0) {
                Bind(b, familyChip, feature, input.kind);
                return;
            }
        }
        b.note = Printable(ChipText(familyChip)) + " has no " + input.hwmonFeature;
    }

    // The default for other chips: the first label of the input's list that
    // a sensor of the right kind on any chip has (or is named).
    void BindByLabel(Binding &b, const catalog::InputRow &input) const {
        const sensors_feature_type type = FeatureTypeOf(input.kind);
        std::string tried;
        for (const char *candidate : input.labels) {
            if (candidate == nullptr) break;
            tried += std::string(tried.empty() ? "" : ", ") + candidate;
            int chipNr = 0;
            while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &chipNr)) {
                const sensors_feature *feature = FindFeature(chip, candidate);
                if (feature != nullptr && feature->type == type) {
                    Bind(b, chip, feature, input.kind);
                    return;
                }
            }
        }
        b.note = "no sensor labelled " + tried;
    }

    void BindAll(const Profile *profile, const std::string &where) {
        for (const catalog::InputRow &input : catalog::kInputs) {
            Binding &b = inputs[catalog::IndexOf(input.id)];
            const auto named = profile != nullptr ? profile->sensors.find(input.key)
                                                  : std::map<std::string, std::string>::const_iterator();
            if (profile != nullptr && named != profile->sensors.end()) {
                if (named->second == "none") {
                    b.note = "sensor." + std::string(input.key) + " = none";
                } else {
                    BindNamed(b, input, named->second, where);
                }
            } else if (chipMode) {
                BindFamily(b, input);
            } else {
                BindByLabel(b, input);
            }
        }
    }

    void FindBeepEnable() {
        int nr = 0;
        while (const sensors_feature *f = sensors_get_features(familyChip, &nr)) {
            if (f->type == SENSORS_FEATURE_BEEP_ENABLE) {
                beepEnable = Readable(familyChip, f, SENSORS_SUBFEATURE_BEEP_ENABLE);
            }
        }
    }

    std::optional<double> Value(const sensors_chip_name *chip, int number) const {
        if (number < 0) return std::nullopt;
        double value = 0;
        if (sensors_get_value(chip, number, &value) != 0) return std::nullopt;
        return value;
    }
};

KernelSource::KernelSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
KernelSource::~KernelSource() = default;

namespace {

// sensors_init with the given configuration (nullptr: libsensors' default
// files). libsensors skips the lines it cannot parse and goes on; what it
// said about them lands in *parseErrors. Why not, when it fails.
corvane::Result<void> InitLibsensors(std::FILE *config, const std::string &name,
                                     std::vector<std::string> *parseErrors) {
    g_parseErrors = parseErrors;
    g_configName = name;
    void (*previous)(const char *, const char *, int) = sensors_parse_error_wfn;
    sensors_parse_error_wfn = CollectParseError;
    const int rc = sensors_init(config);
    sensors_parse_error_wfn = previous;
    g_parseErrors = nullptr;
    if (rc == 0) return corvane::Ok();
    std::string text;
    for (const std::string &line : *parseErrors) text += line + "; ";
    return corvane::Fail(text + "libsensors: " + sensors_strerror(rc));
}

// libsensors with no configuration at all: no labels, no compute lines.
corvane::Result<void> InitWithoutConfiguration() {
    static char empty[] = "\n";
    std::FILE *config = fmemopen(empty, 1, "r");
    if (config == nullptr)
        return corvane::Fail(std::string("cannot set up libsensors: ") + std::strerror(errno));
    std::vector<std::string> parseErrors;
    corvane::Result<void> initialised = InitLibsensors(config, "(no configuration)", &parseErrors);
    std::fclose(config);
    return initialised;
}

const sensors_chip_name *FirstFamilyChip(const FamilyChip **family) {
    int nr = 0;
    while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &nr)) {
        if (const FamilyChip *f = FindFamilyChip(chip->prefix)) {
            *family = f;
            return chip;
        }
    }
    return nullptr;
}

bool AnyChip() {
    int nr = 0;
    return sensors_get_detected_chips(nullptr, &nr) != nullptr;
}

bool Claim() {
    bool expected = false;
    return g_inUse.compare_exchange_strong(expected, true);
}

}  // namespace

std::unique_ptr<KernelSource> KernelSource::OpenFamilyChip(Sink sink) {
    corvane::Result<std::unique_ptr<KernelSource>> started = Start(nullptr, "", std::move(sink));
    return started ? std::move(*started) : nullptr;
}

corvane::Result<std::unique_ptr<KernelSource>> KernelSource::Open(const Profile &profile,
                                                                  const std::string &profileName,
                                                                  Sink sink) {
    return Start(&profile, profileName, std::move(sink));
}

// Without a profile only a chip of the family is taken (nullptr otherwise).
corvane::Result<std::unique_ptr<KernelSource>> KernelSource::Start(const Profile *profile,
                                                                   const std::string &profileName,
                                                                   Sink sink) {
    if (!Claim()) return corvane::Fail("libsensors is already in use in this process");
    // A chip of the family is read without any configuration; every other
    // chip with the user's.
    if (const corvane::Result<void> initialised = InitWithoutConfiguration(); !initialised) {
        g_inUse = false;
        return corvane::Fail(initialised.error());
    }
    auto state = std::make_unique<State>();  // from here its end cleans libsensors up
    state->sink = std::move(sink);
    state->familyChip = FirstFamilyChip(&state->family);
    state->chipMode = state->familyChip != nullptr;
    if (profile == nullptr && !state->chipMode) return std::unique_ptr<KernelSource>();
    if (!state->chipMode) {
        sensors_cleanup();
        std::FILE *config = nullptr;
        if (!profile->sensorsConfig.empty()) {
            config = std::fopen(profile->sensorsConfig.c_str(), "re");
            if (config == nullptr) {
                return corvane::Fail("sensors configuration " + profile->sensorsConfig +
                                     ": cannot read: " + std::strerror(errno));
            }
        }
        std::vector<std::string> parseErrors;
        const corvane::Result<void> configured =
            InitLibsensors(config, profile->sensorsConfig, &parseErrors);
        if (config != nullptr) std::fclose(config);
        if (!configured) return corvane::Fail("sensors configuration: " + configured.error());
        for (const std::string &line : parseErrors) {
            state->Say(profileName + ": sensors configuration " + line +
                       " (libsensors skips that line)");
        }
        if (!AnyChip()) {
            state->Say(profileName + ": source = kernel: libsensors finds no sensor chips; every "
                                     "input reads as unconnected");
        }
    } else {
        state->FindBeepEnable();
    }
    state->BindAll(profile, profileName);
    return std::unique_ptr<KernelSource>(new KernelSource(std::move(state)));
}

KernelReadings KernelSource::Read() {
    State &s = *state_;
    KernelReadings readings;
    readings.chip = s.chipMode ? s.family : nullptr;
    // Limits, divisors and the beep mask change rarely: they are read with
    // the first reading and then with every tenth.
    const bool slow = s.reads++ % kSlowReadEvery == 0;
    if (s.chipMode) {
        readings.alarms = ReadChipWord(s.familyChip, "alarms");
        if (slow) {
            s.beepMask = ReadChipWord(s.familyChip, "beep_mask");
            if (const auto enable = s.Value(s.familyChip, s.beepEnable);
                s.beepMask && enable && *enable != 0) {
                *s.beepMask |= 1u << 15;
            }
        }
        readings.beepMask = s.beepMask;
    }
    // The alarm word of a family chip holds every alarm flag at once.
    const bool alarmFlags = !readings.alarms.has_value();

    std::string failed, recovered;
    for (std::size_t i = 0; i < kBoardInputCount; ++i) {
        Binding &b = s.inputs[i];
        SensorReading &r = readings.inputs[i];
        if (b.chip == nullptr) continue;
        // Two inputs on one sensor (both processors' core voltages) read it once.
        const Binding *same = nullptr;
        for (std::size_t k = 0; k < i && same == nullptr; ++k) {
            const Binding &other = s.inputs[k];
            if (other.chip == b.chip && other.input == b.input) same = &other;
        }
        if (same != nullptr) {
            r = readings.inputs[static_cast<std::size_t>(same - s.inputs.data())];
            b.failure = same->failure;
            continue;
        }
        double value = 0;
        const int rc = sensors_get_value(b.chip, b.input, &value);
        // A value no sensor of the kind can show fails the reading as an
        // error of the driver would: the input is not read.
        std::string failure = rc != 0 ? sensors_strerror(rc) : std::string();
        if (rc == 0 && !PossibleReading(b.kind, value, b.pinVolts))
            failure = "impossible value " + ValueText(value) + " in " + b.inputName;
        if (failure != b.failure) {
            std::string &list = failure.empty() ? recovered : failed;
            list += std::string(list.empty() ? "" : ", ") + catalog::kInputs[i].key + " (" + b.name +
                    (failure.empty() ? "" : ": " + failure) + ")";
            b.failure = failure;
        }
        if (!failure.empty()) continue;
        if (slow || !b.limitsRead) {
            b.low = FiniteOnly(s.Value(b.chip, b.low_));
            b.high = FiniteOnly(s.Value(b.chip, b.high_));
            if (const auto divisor = s.Value(b.chip, b.divisor_); divisor && PossibleDivisor(*divisor)) {
                b.divisor = static_cast<int>(*divisor);
            }
            b.limitsRead = true;
        }
        r.connected = true;
        r.pinVolts = b.pinVolts;
        r.value = value;
        r.low = b.low;
        r.high = b.high;
        r.divisor = b.divisor;
        if (alarmFlags) {
            if (const auto alarm = FiniteOnly(s.Value(b.chip, b.alarm))) r.alarm = *alarm != 0;
        }
    }
    if (!failed.empty()) {
        s.Say("kernel sensors cannot be read, reading as unconnected: " + failed);
    }
    if (!recovered.empty()) s.Say("kernel sensors read again: " + recovered);
    return readings;
}

bool KernelSource::ChipMode() const { return state_->chipMode; }

std::string KernelSource::Chips() const {
    std::string text;
    for (const ChipDirectory &chip : Directories()) text += (text.empty() ? "" : ", ") + chip.chip;
    return text;
}

std::vector<ChipDirectory> KernelSource::Directories() const {
    std::vector<ChipDirectory> chips;
    auto add = [&chips](const sensors_chip_name *chip) {
        ChipDirectory entry{Printable(ChipText(chip)), Printable(chip->path ? chip->path : "")};
        const bool known = std::any_of(chips.begin(), chips.end(),
                                       [&](const ChipDirectory &c) { return c.chip == entry.chip; });
        if (!known) chips.push_back(std::move(entry));
    };
    if (state_->familyChip != nullptr) add(state_->familyChip);
    for (const Binding &b : state_->inputs) {
        if (b.chip != nullptr) add(b.chip);
    }
    return chips;
}

std::vector<InputSource> KernelSource::Sources() const {
    std::vector<InputSource> sources;
    for (std::size_t i = 0; i < kBoardInputCount; ++i) {
        const Binding &b = state_->inputs[i];
        InputSource source{catalog::kInputs[i].key, b.name, b.label, b.note};
        if (b.chip == nullptr && !b.inAlarmWord) source.feature.clear();
        if (!b.failure.empty()) source.note = "not read: " + b.failure;
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace sim
