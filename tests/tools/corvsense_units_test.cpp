// corvsense's output forms over a sensor set of made-up readings: number
// text, status names, the time stamp, the table grouped by chip, the JSON
// with stable keys, the monitoring-plugin verdict with its thresholds,
// names that are not UTF-8 or hold line feeds; and the chain's board
// reading under the kernel's names.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alarms.h"
#include "chain_reader.h"
#include "check.h"
#include "format_json.h"
#include "format_table.h"
#include "number_text.h"
#include "output.h"
#include "scripted_source.h"
#include "sensor_set.h"
#include "source_description.h"
#include "temp_dir.h"

namespace {

using namespace corvsense;
using namespace corvane::sensors;
using catalog::Input;
using testsupport::Sample;
using testsupport::ScriptedSource;

TEST(NumberText, SixSignificantDigitsInTheShortestForm) {
    struct Case {
        float value;
        const char *text;
    };
    for (const Case &c : {
             Case{-10.800002f, "-10.8"},  // the -12 V high limit: two bits off -10.8
             Case{4.99968f, "4.99968"},   // 186 steps of 26.88 mV, exactly
             Case{-12.035725f, "-12.0357"},
             Case{3.296f, "3.296"},
             Case{2.0f, "2"},
             Case{0.0f, "0"},
             Case{42.5f, "42.5"},
             Case{1350000.0f, "1350000"},
             Case{0.016f, "0.016"},
         }) {
        EXPECT_EQ(NumberText(c.value), c.text) << c.text;
    }
    // What the chip resolves survives: every 16 mV step of a 0..4 V input
    // reads back within a millivolt.
    for (int raw = 0; raw < 256; ++raw) {
        const float volts = static_cast<float>(raw * 0.016);
        const std::string text = NumberText(volts);
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_NEAR(back, volts, 1e-6) << raw;
    }
}

TEST(StatusNames, EachSetBitByWhatItReports) {
    EXPECT_TRUE(StatusNames(0).empty());
    EXPECT_EQ(StatusNames(0x0410), (std::vector<std::string>{"+3.3V", kChassisIntrusion}));
    EXPECT_EQ(StatusNames(0xFFFF),
              (std::vector<std::string>{"VCore", "Vinr0", "+3.3V", "+5V", "SYS temperature",
                                        "CPU temperature", "CPU fan", "CHA fan", "+12V", "-12V",
                                        "-5V", "PWR fan", kChassisIntrusion, "THR temperature",
                                        "status bit 6", "status bit 7"}));
}

TEST(IsoUtcText, SecondsInUtc) {
    using namespace std::chrono;
    const sys_seconds leapDay = sys_days{year{2024} / February / 29} + hours{23} + minutes{59} +
                                seconds{59};
    EXPECT_EQ(IsoUtcText(leapDay + milliseconds{999}), "2024-02-29T23:59:59Z");
    EXPECT_EQ(IsoUtcText(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

// A machine's set: a Super-I/O chip with limits the firmware set and the
// chip's unset 0/0, a stopped fan, an open input, an opened chassis; a
// processor's sensor the user named and limited; a voltage the user hid.
class OutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("sensors.conf",
                  "[platform_coretemp_0/temp1]\nname = CPU package\nhigh = 45\n"
                  "[platform_nct6775_656/in1]\nhidden = yes\n");
        Reading &r = source().next;
        r.chips = {ChipInfo{"platform_nct6775_656", "nct6798-isa-0290", "nct6798", "ISA adapter",
                            "/sys/class/hwmon/hwmon2"},
                   ChipInfo{"platform_coretemp_0", "coretemp-isa-0000", "coretemp", "ISA adapter",
                            "/sys/class/hwmon/hwmon1"}};
        r.sensors = {Sample(0, "in0", 1.08, {.min = 0.7, .max = 1.52}, "Vcore"),
                     Sample(0, "in1", 1.016, {.min = 0, .max = 0}),
                     Sample(0, "in2", 3.408, {.min = 0, .max = 0}),
                     Sample(0, "fan2", 820, {.min = 0}),
                     Sample(0, "fan3", 0, {.min = 300}),
                     Sample(0, "temp1", 33, {.max = 80, .maxHyst = 75}, "SYSTIN"),
                     Sample(0, "temp6", -128, {}, "AUXTIN3"),
                     Sample(0, "intrusion0", 0),
                     Sample(1, "temp1", 47, {.max = 80, .crit = 100}, "Package id 0")};
    }
    ScriptedSource &source() {
        if (!set) {
            auto owned = std::make_unique<ScriptedSource>(origin, "scripted sensors");
            source_ = owned.get();
            set = std::make_unique<SensorSet>(std::move(owned),
                                              SetOptions{.settingsPath = (dir / "sensors.conf").string()});
        }
        return *source_;
    }
    SetView View(std::vector<std::string> picked = {}) {
        source();
        if (!set->HasRead()) set->ReadNow();
        SetView view;
        view.set = set.get();
        view.picked = std::move(picked);
        view.time = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        return view;
    }

    testsupport::TempDir dir;
    std::string origin = "kernel";
    std::unique_ptr<SensorSet> set;
    ScriptedSource *source_ = nullptr;
};

bool HasLine(const std::string &text, const std::string &line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST_F(OutputsTest, TheTableGroupsByChipWithNamedLimitsAndMarks) {
    const std::string table = FormatTable(View());
    for (const std::string &line : {
             std::string("Source    scripted sensors"),
             std::string("nct6798-isa-0290 (platform_nct6775_656)"),
             std::string("Adapter: ISA adapter"),
             // Limits by their own names; 0/0 is no limit at all.
             std::string("Vcore         in0             1.080 V  (min = 0.700 V, max = 1.520 V)"),
             std::string("in2           in2             3.408 V"),
             std::string("fan3          fan3              0 RPM  (min = 300 RPM)  WARNING (stopped)"),
             // The hysteresis is no low limit.
             std::string("SYSTIN        temp1           33.0 °C  (max = 80.0 °C, max_hyst = 75.0 °C)"),
             std::string("AUXTIN3       temp6               n/a  FAULT (impossible reading -128 °C)"),
             std::string("intrusion0    intrusion0       closed"),
             std::string("coretemp-isa-0000 (platform_coretemp_0)"),
             // The user's name and limit; a single reading marks it at once.
             std::string("CPU package   temp1       47.0 °C  (high = 45.0 °C yours, max = 80.0 °C, "
                         "crit = 100.0 °C)  WARNING (above 45.0 °C)"),
         }) {
        EXPECT_TRUE(HasLine(table, line)) << line << "\n" << table;
    }
    EXPECT_EQ(table.find(" in1 "), std::string::npos) << "hidden: " << table;
    EXPECT_EQ(table.find(" C "), std::string::npos) << table;
    EXPECT_EQ(table.find("Chip "), std::string::npos) << "no board's header over kernel readings";

    // Fahrenheit, and only what was picked (a hidden one too).
    SetView picked = View({"platform_nct6775_656/in1", "platform_coretemp_0/temp1"});
    picked.scale = TemperatureScale::Fahrenheit;
    const std::string some = FormatTable(picked);
    EXPECT_NE(some.find("\nin1           in1         1.016 V\n"), std::string::npos) << some;
    EXPECT_NE(some.find("116.6 °F  (high = 113.0 °F yours, max = 176.0 °F"), std::string::npos) << some;
    EXPECT_EQ(some.find("SYSTIN"), std::string::npos) << some;

    // A watching reader marks only what warned for its hold time.
    SetView held = View();
    held.held = true;
    const std::string watched = FormatTable(held);
    EXPECT_NE(watched.find("WARNING (stopped)"), std::string::npos) << "a stopped fan warns at once";
    EXPECT_EQ(watched.find("WARNING (above"), std::string::npos) << watched;

    EXPECT_EQ(FormatList(View()),
              "platform_nct6775_656/in0         voltage      Vcore\n"
              "platform_nct6775_656/in1         voltage      in1  (hidden)\n"
              "platform_nct6775_656/in2         voltage      in2\n"
              "platform_nct6775_656/fan2        fan          fan2\n"
              "platform_nct6775_656/fan3        fan          fan3\n"
              "platform_nct6775_656/temp1       temperature  SYSTIN\n"
              "platform_nct6775_656/temp6       temperature  AUXTIN3\n"
              "platform_nct6775_656/intrusion0  intrusion    intrusion0\n"
              "platform_coretemp_0/temp1        temperature  CPU package\n");
}

TEST_F(OutputsTest, CheckVerdictsOverTheSet) {
    const CheckThresholds limits;
    struct Case {
        const char *what;
        std::vector<std::string> picked;
        CheckThresholds thresholds;
        CheckStatus status;
        const char *line;  // the start of the line
    };
    for (const Case &c : {
             // A sensor in fault is named and judged by no one among all.
             Case{"every sensor", {}, limits, kCheckCritical,
                  "CRITICAL - fan3 (platform_nct6775_656/fan3) stopped, CPU package "
                  "(platform_coretemp_0/temp1) 47 C above 45 C; not judged: AUXTIN3 "
                  "(platform_nct6775_656/temp6): impossible reading -128 °C | "
                  "platform_nct6775_656/in0=1.08V;;0.7:1.52 platform_nct6775_656/in2=3.408V;; "
                  "platform_nct6775_656/fan2=820rpm;;0:;0 platform_nct6775_656/fan3=0rpm;;300:;0 "},
             Case{"within", {"platform_nct6775_656/in0", "platform_nct6775_656/temp1"}, limits, kCheckOk,
                  "OK - 2 sensors within their limits | platform_nct6775_656/in0=1.08V;;0.7:1.52 "
                  "platform_nct6775_656/temp1=33C;;~:80\n"},
             // 48 % and 10 % of the 0.82 V band; 48 % of 80 °C.
             Case{"margins", {"platform_nct6775_656/in0", "platform_nct6775_656/temp1"}, {10, 48},
                  kCheckWarning,
                  "WARNING - Vcore (platform_nct6775_656/in0) 1.08 V below 1.0936 V | "
                  "platform_nct6775_656/in0=1.08V;1.0936:1.1264;0.782:1.438 "
                  "platform_nct6775_656/temp1=33C;~:41.6;~:72\n"},
             Case{"a picked fault", {"platform_nct6775_656/temp6", "platform_nct6775_656/in0"}, limits,
                  kCheckUnknown,
                  "UNKNOWN - AUXTIN3 (platform_nct6775_656/temp6): impossible reading -128 °C | "
                  "platform_nct6775_656/in0=1.08V;;0.7:1.52\n"},
         }) {
        const CheckResult result = Check(View(c.picked), c.thresholds);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.line.rfind(c.line, 0), 0u) << c.what << "\n" << result.line;
        EXPECT_EQ(result.line.find('\n'), result.line.size() - 1) << "one line: " << c.what;
    }
    EXPECT_EQ(CheckUnknown("no device").line, "UNKNOWN - no device\n");
    EXPECT_EQ(CheckThresholdsProblem({10, 5}),
              "--warn 5 is nearer the limits than --crit 10: a warning comes before the critical "
              "state, so --warn must be at least --crit");
    EXPECT_EQ(CheckThresholdsProblem({5, 10}), "");
    EXPECT_EQ(CheckThresholdsProblem({5, std::nullopt}), "");
}

TEST_F(OutputsTest, TheSimulatedBoardSaysSoFirstEverywhere) {
    set.reset();
    origin = "simulated";
    SetUp();
    SetView view = View({"platform_nct6775_656/in0"});
    view.choice.kind = SourceKind::Board;
    view.choice.chosenBy = "--simulated";
    EXPECT_EQ(FormatTable(view).rfind("Source    SIMULATED board, chosen by --simulated: scripted sensors\n", 0), 0u);
    EXPECT_EQ(Check(view, {}).line.rfind("OK - simulated board: 1 sensor within their limits | ", 0), 0u);
    const nlohmann::json json = nlohmann::json::parse(FormatJson(view));
    EXPECT_EQ(json["source"]["simulated"], true);
    EXPECT_EQ(json["source"]["chosen_by"], "--simulated");

    view.choice.chosenBy.clear();
    view.choice.noSensors = true;
    EXPECT_EQ(FormatTable(view).rfind(
                  "Source    SIMULATED board: no hardware sensors on this machine; the readings are "
                  "invented\n",
                  0),
              0u);
}

TEST_F(OutputsTest, JsonCarriesTheStableKeysAndEscapesEveryName) {
    // A label with quotes, a line feed, a byte that is no UTF-8 and
    // characters to escape at its start and end and side by side, and one
    // of 10 KB.
    source().next.sensors[2].label = "\"a \"quoted\"\nlabel\xFF\\\t";
    source().next.sensors[3].label = std::string(10240, 'x');
    const std::string text = FormatJson(View());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["time"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(json["source"]["kind"], "kernel");
    EXPECT_EQ(json["source"]["simulated"], false);
    EXPECT_EQ(json["chips"].size(), 2u);
    std::map<std::string, nlohmann::json> byKey;
    for (const auto &sensor : json["sensors"]) byKey[sensor["key"]] = sensor;
    EXPECT_EQ(byKey.size(), 8u);
    EXPECT_EQ(byKey.count("platform_nct6775_656/in1"), 0u) << "hidden";
    const nlohmann::json &cpu = byKey["platform_coretemp_0/temp1"];
    EXPECT_EQ(cpu["name"], "CPU package");
    EXPECT_EQ(cpu["label"], "Package id 0");
    EXPECT_EQ(cpu["value"], 47);
    EXPECT_EQ(cpu["unit"], "\u00B0C");
    EXPECT_EQ(cpu["warning"], "high");
    EXPECT_EQ(cpu["kernel"]["max"], 80);
    EXPECT_EQ(cpu["user"]["high"], 45);
    EXPECT_EQ(cpu["limits"]["high"], 45);
    EXPECT_EQ(cpu["limits"]["hold"], 5);
    const nlohmann::json &open = byKey["platform_nct6775_656/temp6"];
    EXPECT_TRUE(open["value"].is_null());
    EXPECT_EQ(open["state"], "fault");
    EXPECT_EQ(open["fault"], "impossible reading -128 \u00B0C");
    EXPECT_TRUE(byKey["platform_nct6775_656/in2"]["kernel"]["min"].is_null()) << "0/0 is unset";
    EXPECT_EQ(byKey["platform_nct6775_656/in2"]["label"], "\"a \"quoted\"\nlabel\uFFFD\\\t");
    EXPECT_EQ(byKey["platform_nct6775_656/fan2"]["label"].get<std::string>().size(), 10240u);
    // The table keeps one line per sensor whatever the label.
    const std::string table = FormatTable(View());
    EXPECT_NE(table.find("a \"quoted\"\uFFFDlabel\uFFFD"), std::string::npos) << table;
    EXPECT_NE(table.find(std::string(48, 'x') + "\u2026  fan2"), std::string::npos) << table;
}

// Names from the kernel may hold any byte; what is printed is UTF-8, each
// invalid sequence one U+FFFD, also through the checked output.
TEST_F(OutputsTest, InvalidUtf8IsReplacedOnStandardOutput) {
    source().next.chips[1].name = "core\xFFtemp-isa-0000";
    const std::string table = FormatTable(View());
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(::fileno(file), STDOUT_FILENO), STDOUT_FILENO);
    bool wrote = false;
    {
        Output out;
        wrote = out.Write(table).ok();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ASSERT_TRUE(wrote);
    std::rewind(file);
    std::string written;
    for (int c; (c = std::fgetc(file)) != EOF;) written += static_cast<char>(c);
    std::fclose(file);
    EXPECT_NE(written.find("\ncore\xEF\xBF\xBDtemp-isa-0000 (platform_coretemp_0)\n"), std::string::npos)
        << written;
    EXPECT_EQ(written.find('\xFF'), std::string::npos) << written;
}

// The chain's reading under the kernel's w83781d names: the board's limit
// registers as the driver's min/max (a temperature's low register is its
// max_hyst), the alarm word's bits, the first present processor as in0, a
// stopped fan as 0 rpm; an input the image leaves unconnected absent, one
// it could not read failed; refused requests fail the whole reading.
TEST(ChainReading, TheBoardUnderTheKernelsNames) {
    Snapshot s;
    s.chip.chipId = catalog::chip::kW83782dId;
    s.voltages = {VoltageReading{Input::Cpu0Vcore, 0.0f, 1.8f, 2.2f, false},
                  VoltageReading{Input::Cpu1Vcore, 2.016f, 1.808f, 2.208f},
                  VoltageReading{Input::P12, 13.504f, 11.4304f, 12.5856f},
                  VoltageReading{Input::N12, -12.035725f, -13.186288f, -10.800002f}};
    s.temperatures = {TemperatureReading{Input::TempCpu, {42.5f, 108.5f}, Degrees{65, 149}, Degrees{70, 158}},
                      TemperatureReading{Input::TempThr, {38, 100.4f}, Degrees{55, 131}, Degrees{60, 140}}};
    s.fans = {FanReading{Input::FanCha, kFanStopped, 3000}};
    s.status = 0x0011;  // +12V (alarm bit 8) and the chassis (bit 12)
    s.source = genport::ParseSourceDescription(
        "source\tkernel\nmode\tlabels\nchip\tnct6798-isa-0290\n"
        "input\tn12\t\t\t\n"
        "input\ttemp.thr\tnct6798-isa-0290/temp3\tAUXTIN0\tnot read: impossible value -128\n"
        "failed\t3\n");
    Reading r = ReadingOfBoard(BoardReadingOf(s, 3));
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    ASSERT_EQ(r.chips.size(), 1u);
    EXPECT_EQ(r.chips[0], (ChipInfo{"platform_w83781d_656", "w83782d-isa-0290", "w83782d", "ISA adapter", "", "w83782d"}));
    std::map<std::string, SensorSample> by;
    for (const SensorSample &sample : r.sensors) by[sample.feature] = sample;
    EXPECT_EQ(by.size(), 6u) << "in0, in4, temp2, temp3, fan2, intrusion0: no -12V, one in0";
    EXPECT_EQ(by["in0"].label, "CPU2 VCore");
    EXPECT_EQ(by["in0"].value, 2.016);
    EXPECT_EQ(by["in4"].value, 13.504);
    EXPECT_EQ(by["in4"].limits, (KernelLimits{.min = 11.4304, .max = 12.5856}));
    EXPECT_EQ(by["in4"].alarms, kAlarm);
    EXPECT_EQ(by["temp2"].limits, (KernelLimits{.max = 70, .maxHyst = 65}));
    EXPECT_EQ(by["temp2"].label, "CPU temperature");
    EXPECT_EQ(by["temp3"].status, ReadStatus::Failed);
    EXPECT_EQ(by["temp3"].failure, "not read: impossible value -128");
    EXPECT_EQ(by["fan2"].value, 0);
    EXPECT_EQ(by["fan2"].limits, KernelLimits{.min = 3000});
    EXPECT_EQ(by["intrusion0"].value, 1);
    EXPECT_EQ(by["intrusion0"].kind, Kind::Intrusion);

    const Reading refused = ReadingOfBoard(BoardReadingOf(s, 1));
    EXPECT_EQ(refused.failure, "the device refused 2 requests");
}

}  // namespace
