// corvsense's output forms on made-up readings: number text, status names,
// the time stamp, the monitoring-plugin verdict with its thresholds, and
// names that are not UTF-8.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "alarms.h"
#include "check.h"
#include "format_csv.h"
#include "format_json.h"
#include "format_table.h"
#include "number_text.h"
#include "output.h"
#include "source_description.h"

namespace {

using namespace corvsense;
using catalog::Input;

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

// A board with one channel of each kind and an empty processor socket.
Snapshot Board(float volts, float celsius, int rpm, bool chassisOpen = false) {
    Snapshot s;
    s.voltages = {VoltageReading{Input::P5, volts, 4.75f, 5.25f},
                  VoltageReading{Input::Cpu1Vcore, 0.0f, 1.8f, 2.2f, false}};
    s.temperatures = {TemperatureReading{Input::TempCpu, {celsius, celsius * 9 / 5 + 32},
                                         Degrees{65, 149}, Degrees{70, 158}}};
    s.fans = {FanReading{Input::FanCha, rpm, 3000}};
    if (chassisOpen) s.statusNames = {kChassisIntrusion};
    MarkAlarms(s);
    return s;
}

TEST(Check, VerdictSummaryAndPerformanceData) {
    const CheckThresholds limits;
    // 20 % and 10 %: of the +5V band's 0.5 V, of 70 C, of 3000 rpm.
    const CheckThresholds margins{10, 20};
    struct Case {
        const char *what;
        Snapshot board;
        CheckThresholds thresholds;
        TemperatureScale scale;
        CheckStatus status;
        const char *line;
    };
    const TemperatureScale C = TemperatureScale::Celsius;
    for (const Case &c : {
             Case{"within the limits", Board(5.0f, 40, 4000), limits, C, kCheckOk,
                  "OK - 3 readings within the chip's limits | +5V=5V;;4.75:5.25 "
                  "'CPU temp'=40C;;~:70 'CHA fan'=4000rpm;;3000:;0\n"},
             Case{"outside the limits", Board(4.7f, 71, -1), limits, C, kCheckCritical,
                  "CRITICAL - +5V 4.7 V below 4.75 V, CPU temperature 71 C above 70 C, CHA fan "
                  "stopped | +5V=4.7V;;4.75:5.25 'CPU temp'=71C;;~:70 'CHA fan'=0rpm;;3000:;0\n"},
             Case{"inside the warning margins", Board(5.16f, 55, 3350), margins, C, kCheckWarning,
                  "WARNING - +5V 5.16 V above 5.15 V, CHA fan 3350 rpm below 3600 rpm | "
                  "+5V=5.16V;4.85:5.15;4.8:5.2 'CPU temp'=55C;~:56;~:63 "
                  "'CHA fan'=3350rpm;3600:;3300:;0\n"},
             Case{"critical phrases before warnings", Board(5.22f, 57, 3200), margins, C,
                  kCheckCritical,
                  "CRITICAL - +5V 5.22 V above 5.2 V, CHA fan 3200 rpm below 3300 rpm, CPU "
                  "temperature 57 C above 56 C | +5V=5.22V;4.85:5.15;4.8:5.2 "
                  "'CPU temp'=57C;~:56;~:63 'CHA fan'=3200rpm;3600:;3300:;0\n"},
             Case{"an open chassis, in Fahrenheit", Board(5.0f, 40, 4000, true), limits,
                  TemperatureScale::Fahrenheit, kCheckCritical,
                  "CRITICAL - chassis intrusion | +5V=5V;;4.75:5.25 'CPU temp'=104F;;~:158 "
                  "'CHA fan'=4000rpm;;3000:;0\n"},
         }) {
        const CheckResult result = Check(c.board, c.thresholds, c.scale);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.line, c.line) << c.what;
    }
    EXPECT_EQ(CheckUnknown("no device").line, "UNKNOWN - no device\n");
}

// The monitor's gaps: an empty socket takes its processor's temperature
// and fan with it; a fan without a count or stopped reads nothing.
TEST(FormatCsv, GapsWhereTheMonitorShowsNoReading) {
    Snapshot s;
    const auto volts = [](Input input, float value, bool present = true) {
        VoltageReading v;
        v.input = input;
        v.volts = value;
        v.present = present;
        return v;
    };
    const auto degrees = [](Input input, float celsius) {
        TemperatureReading t;
        t.input = input;
        t.reading.celsius = celsius;
        return t;
    };
    const auto fan = [](Input input, std::int32_t rpm) {
        FanReading f;
        f.input = input;
        f.rpm = rpm;
        return f;
    };
    s.voltages = {volts(Input::Cpu0Vcore, 1.9f), volts(Input::Cpu1Vcore, 0.2f, false),
                  volts(Input::Vinr0, 1.504f)};
    s.temperatures = {degrees(Input::TempCpu, 40.0f), degrees(Input::TempThr, 38.0f)};
    s.fans = {fan(Input::FanCpu, kFanNoCount), fan(Input::FanCha, 3000)};
    const corvmon::ReadingValues values = CsvValues(s);
    EXPECT_EQ(values[0], 1.9f);
    EXPECT_EQ(values[6], 1.504f);
    EXPECT_EQ(values[7], 40.0f);
    for (int gap : {1, 2, 8, 9, 10}) EXPECT_TRUE(corvmon::IsGap(values[gap])) << gap;
    s.fans[0].rpm = kFanStopped;
    s.voltages[1].present = true;
    const corvmon::ReadingValues present = CsvValues(s);
    EXPECT_TRUE(corvmon::IsGap(present[9]));
    EXPECT_EQ(present[8], 38.0f);
    EXPECT_EQ(present[10], 3000.0f);
}

TEST(FormatTable, AlarmsMarkedAndTheEmptySocketNotAvailable) {
    const std::string table = FormatTable(Board(4.7f, 71, -1, true), TemperatureScale::Celsius);
    EXPECT_NE(table.find("\n  +5V           4.700 V    4.750 V    5.250 V  ALARM\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("\n  CPU2 VCore        N/A    1.800 V    2.200 V\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("\n  CPU           71.0 C     65.0 C     70.0 C  ALARM\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("\n  CHA            stopped   3000 rpm  ALARM\n"), std::string::npos)
        << table;
}

TEST(FormatTable, SourceAfterTheIdentityAndItsInputsAfterTheFans) {
    Snapshot s = Board(5.0f, 40, 4000);
    s.chip = ChipIdentity{"Intel W78x", 0x30, 0x5000, 2};
    s.source = genport::ParseSourceDescription(
        "source\tkernel\nmode\tchip\nchip\tw83782d-isa-0290\n"
        "input\tfan.cha\tw83782d-isa-0290/fan2\tfan2\t\n");
    const std::string table = FormatTable(s, TemperatureScale::Celsius);
    EXPECT_EQ(table.rfind("Chip      Intel W78x, chip ID 0x30, SMBus base 0x5000\n"
                          "Source    kernel sensors: w83782d-isa-0290\n"
                          "Status    0x0000\n",
                          0),
              0u)
        << table;
    const std::string inputs = "\nInput           sensor\n  fan.cha       w83782d-isa-0290/fan2\n";
    ASSERT_GE(table.size(), inputs.size());
    EXPECT_EQ(table.substr(table.size() - inputs.size()), inputs) << table;
    EXPECT_NE(table.find("  CHA           4000 rpm   3000 rpm\n\nInput"), std::string::npos) << table;
}

// Names from the kernel may hold any byte; what is printed is UTF-8, each
// invalid sequence one U+FFFD.
TEST(InvalidUtf8, ReplacedInJsonAndOnStandardOutput) {
    Snapshot s = Board(5.0f, 40, 4000);
    s.chip.busName = "bus\xFF";
    s.source = genport::ParseSourceDescription(
        "source\tkernel\nmode\tlabels\nchip\tw83782d-isa-0290, core\xFFtemp-virtual-0\n"
        "input\ttemp.cpu\tcore\xFFtemp-virtual-0/temp1\tCore\xFF 0\t\n");
    const std::string json = FormatJson(s);
    for (const char *member : {"\"bus_name\":\"bus\xEF\xBF\xBD\"",
                               "\"chip\":\"w83782d-isa-0290, core\xEF\xBF\xBDtemp-virtual-0\"",
                               "\"sensor\":\"core\xEF\xBF\xBDtemp-virtual-0/temp1\"",
                               "\"label\":\"Core\xEF\xBF\xBD 0\""}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    }
    EXPECT_EQ(json.find('\xFF'), std::string::npos) << json;

    // The table (and every other form) through the checked output.
    // Standard output is a temporary file while the table is written.
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(::fileno(file), STDOUT_FILENO), STDOUT_FILENO);
    bool wrote = false;
    {
        Output out;
        wrote = out.Write(FormatTable(s, TemperatureScale::Celsius)).ok();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ASSERT_TRUE(wrote);
    std::rewind(file);
    std::string written;
    for (int c; (c = std::fgetc(file)) != EOF;) written += static_cast<char>(c);
    std::fclose(file);
    EXPECT_NE(written.find("Source    kernel sensors: w83782d-isa-0290, core\xEF\xBF\xBDtemp-virtual-0\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find('\xFF'), std::string::npos) << written;
}

}  // namespace
