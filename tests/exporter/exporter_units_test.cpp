// The exporter's parts on made-up readings: the exposition (node_exporter's
// names, the corvane_ series, what promtool accepts), the chip and sensor
// labels node_exporter forms from sysfs, the listen address, and the
// user's limits judged by the monitor's panel model.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "alarms.h"
#include "format_prometheus.h"
#include "hwmon_names.h"
#include "listen_address.h"
#include "temp_dir.h"
#include "user_limits.h"

namespace {

using namespace corvsense;
using testsupport::TempDir;

// Every channel as the chip reader fills it for the healthy simulated board.
Snapshot Board() {
    Snapshot s;
    s.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000250));
    s.chip = ChipIdentity{"Intel W78x", 0x30, 0x5000, 2};
    s.source = genport::SourceDescription{"simulated", "", "simulated W83782D (built-in board)", {}, {}, 0};
    using catalog::Input;
    s.voltages = {{Input::Cpu0Vcore, 2.0f, 1.808f, 2.208f}, {Input::Cpu1Vcore, 2.016f, 1.808f, 2.208f},
                  {Input::Vinr0, 1.504f, 1.344f, 1.648f},    {Input::P3_3, 3.296f, 3.136f, 3.472f},
                  {Input::P5, 4.99968f, 4.75776f, 5.2416f},  {Input::P12, 12.032f, 11.4304f, 12.5856f},
                  {Input::N12, -12.0357f, -13.1863f, -10.8f}, {Input::N5, -4.99886f, -5.50171f, -4.496f},
                  {Input::Vsb5, 4.99968f, 4.75776f, 5.2416f}, {Input::Vbat, 3.008f, 2.704f, 3.296f}};
    s.temperatures = {{Input::TempSys, {35, 95}, Degrees{55, 131}, Degrees{60, 140}},
                      {Input::TempCpu, {42.5f, 108.5f}, Degrees{65, 149}, Degrees{70, 158}},
                      {Input::TempThr, {38, 100.4f}, Degrees{55, 131}, Degrees{60, 140}}};
    s.fans = {{Input::FanCpu, 4500, 3000}, {Input::FanCha, 3994, 3000}, {Input::FanPwr, 3375, 3000}};
    return s;
}

void Finish(Snapshot &s) {
    s.statusNames = StatusNames(s.status);
    MarkAlarms(s);
}

std::string Expose(const Snapshot &s, const std::vector<UserRow> *user = nullptr,
                   bool hwmon = true) {
    const ChannelNames names = NameChannels(s);
    Exposition e;
    e.snapshot = &s;
    e.names = &names;
    e.user = user;
    e.state = ExporterState{true, 7, 2, 0.9125, SourceKind(s)};
    e.hwmonSeries = hwmon;
    return FormatPrometheus(e);
}

bool Has(const std::string &text, const std::string &line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

// The names of the metric families with a series in `text`.
std::set<std::string> Families(const std::string &text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') names.insert(line.substr(0, line.find_first_of("{ ")));
    }
    return names;
}

TEST(Exposition, TheChipUnderNodeExportersNamesAndLabels) {
    Snapshot s = Board();
    s.fans[1].rpm = kFanStopped;
    s.voltages[5].volts = 13.504f;
    Finish(s);
    const std::string text = Expose(s);
    const std::string chip = "chip=\"platform_w83781d_656\"";
    for (const std::string &line : std::vector<std::string>{
             "node_hwmon_chip_names{" + chip + ",chip_name=\"w83782d\"} 1",
             "node_hwmon_in_volts{" + chip + ",sensor=\"in0\"} 2",
             "node_hwmon_in_volts{" + chip + ",sensor=\"in4\"} 13.504",
             "node_hwmon_in_max_volts{" + chip + ",sensor=\"in5\"} -10.8",
             "node_hwmon_in_min_volts{" + chip + ",sensor=\"in3\"} 4.75776",
             "node_hwmon_in_alarm{" + chip + ",sensor=\"in4\"} 1",
             "node_hwmon_in_alarm{" + chip + ",sensor=\"in3\"} 0",
             "node_hwmon_temp_celsius{" + chip + ",sensor=\"temp2\"} 42.5",
             "node_hwmon_temp_max_celsius{" + chip + ",sensor=\"temp2\"} 70",
             "node_hwmon_temp_max_hyst_celsius{" + chip + ",sensor=\"temp2\"} 65",
             "node_hwmon_fan_rpm{" + chip + ",sensor=\"fan1\"} 4500",
             "node_hwmon_fan_rpm{" + chip + ",sensor=\"fan2\"} 0",  // stopped
             "node_hwmon_fan_min_rpm{" + chip + ",sensor=\"fan2\"} 3000",
             "node_hwmon_fan_alarm{" + chip + ",sensor=\"fan2\"} 1",
             "node_hwmon_sensor_label{" + chip + ",label=\"+3.3V\",sensor=\"in2\"} 1",
             "# HELP node_hwmon_in_volts Hardware monitor for voltage (input)",
             "# HELP node_hwmon_temp_max_hyst_celsius Hardware monitor for temperature (max_hyst)",
             "# HELP node_hwmon_fan_rpm Hardware monitor for fan revolutions per minute (input)",
             "# TYPE node_hwmon_fan_rpm gauge",
             // Both processors' core voltages, which node_exporter's in0 cannot hold.
             "corvane_processor_vcore_volts{" + chip + ",sensor=\"in0\",processor=\"2\"} 2.016",
             "corvane_source_info{source=\"simulated\",chip=\"simulated W83782D (built-in board)\"} 1",
             "corvane_last_read_timestamp_seconds 1700000000.25",
             "corvane_last_read_duration_seconds 0.9125",
             "corvane_up 1",
             "corvane_reads_total 7",
             "corvane_read_failures_total 2",
             "# TYPE corvane_read_failures_total counter",
             "corvane_chassis_intrusion 0",
         }) {
        EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    }
    // in0 once: the second processor's core voltage is the same sensor.
    EXPECT_EQ(std::regex_search(text, std::regex("node_hwmon_in_volts\\{[^}]*\"in0\"\\} 2.016")),
              false)
        << text;
    EXPECT_EQ(text.find("label=\"CPU2 VCore\""), std::string::npos) << text;
    // The family keeps its chassis latch in the alarm word: no intrusion sensor.
    EXPECT_EQ(text.find("node_hwmon_intrusion_alarm"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(Exposition, EveryFamilyHasHelpAndTypeBeforeItsSeriesOnce) {
    Snapshot s = Board();
    s.status = 0x0010;  // chassis opened
    Finish(s);
    const std::string text = Expose(s);
    EXPECT_TRUE(Has(text, "corvane_chassis_intrusion 1")) << text;
    std::istringstream lines(text);
    std::set<std::string> helped, typed, ended;
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# HELP ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(helped.insert(name).second) << "HELP twice: " << name;
            if (!current.empty()) ended.insert(current);
            current = name;
        } else if (line.rfind("# TYPE ", 0) == 0) {
            EXPECT_EQ(line.substr(7, line.find(' ', 7) - 7), current) << line;
            typed.insert(current);
        } else {
            const std::string name = line.substr(0, line.find_first_of("{ "));
            EXPECT_EQ(name, current) << "a series outside its family: " << line;
            EXPECT_FALSE(ended.count(name)) << line;
        }
    }
    EXPECT_EQ(helped, typed);
    EXPECT_EQ(helped, Families(text));
    EXPECT_GE(helped.size(), 20u);
}

TEST(Exposition, KernelSourceLeavesTheHwmonSeriesToNodeExporterUnlessAsked) {
    Snapshot s = Board();
    s.source = genport::SourceDescription{"kernel", "chip", "w83782d-isa-0290", {}, {}, 0};
    Finish(s);
    // No sysfs directory named: the chip label falls back to libsensors' name.
    const std::vector<UserRow> user;
    const std::string left = Expose(s, &user, false);
    for (const std::string &family : Families(left))
        EXPECT_EQ(family.rfind("node_hwmon_", 0), std::string::npos) << family;
    EXPECT_TRUE(Has(left, "corvane_source_info{source=\"kernel\",chip=\"w83782d-isa-0290\"} 1"))
        << left;
}

TEST(Exposition, BeforeTheFirstReadingOnlyTheExportersState) {
    Exposition e;
    e.state.reads = 1;
    e.state.failures = 1;
    EXPECT_EQ(Families(FormatPrometheus(e)),
              (std::set<std::string>{"corvane_up", "corvane_reads_total",
                                     "corvane_read_failures_total"}));
    EXPECT_TRUE(Has(FormatPrometheus(e), "corvane_up 0"));
}

TEST(Exposition, LabelValuesAreEscapedAndValidUtf8) {
    const struct {
        const char *chip;
        const char *label;
    } cases[] = {
        {"a \"quoted\\\" chip\nname", "a \\\"quoted\\\\\\\" chip\\nname"},
        // Bytes the kernel may hand in that are no UTF-8: the format needs it.
        {"core\xFFtemp-virtual-0", "core\xEF\xBF\xBDtemp-virtual-0"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"Temp\xC3\xA9rature", "Temp\xC3\xA9rature"},
    };
    for (const auto &c : cases) {
        Snapshot s = Board();
        s.source->chip = c.chip;
        Finish(s);
        const std::string line =
            std::string("corvane_source_info{source=\"simulated\",chip=\"") + c.label + "\"} 1";
        EXPECT_TRUE(Has(Expose(s), line)) << Expose(s);
    }
}

#ifdef PROMTOOL
// promtool reads the exposition and finds nothing to complain about (names,
// units, counters' _total, HELP, TYPE, label values in UTF-8).
TEST(Exposition, PromtoolChecksTheMetrics) {
    Snapshot s = Board();
    s.fans[2].rpm = kFanNoCount;
    s.source->chip = "w83782d-isa-0290, core\xFFtemp-virtual-0";  // a name the kernel gave
    Finish(s);
    TempDir dir;
    const std::vector<UserRow> user = {{ChannelKind::Voltage, 0, 1.9, 2.1, false},
                                       {ChannelKind::Temperature, 1, std::nullopt, 60.0, true},
                                       {ChannelKind::Fan, 1, 2976.0, std::nullopt, false}};
    dir.Write("metrics.prom", Expose(s, &user));
    const std::string command = std::string(PROMTOOL) + " check metrics < " +
                                (dir / "metrics.prom").string() + " > " +
                                (dir / "out").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream out(dir / "out");
    std::stringstream said;
    said << out.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.str();
    EXPECT_EQ(said.str(), "");
}
#endif

TEST(HwmonNames, CleanedAsNodeExporterCleansThem) {
    struct Case {
        const char *name, *clean;
    };
    for (const Case &c : {Case{"w83781d.656", "w83781d_656"}, Case{"Package id 0", "package_id_0"},
                          Case{"__nct6798__\n", "nct6798"}, Case{"0000:01:00.0", "0000:01:00_0"},
                          Case{"+3.3V", "3_3v"}, Case{"___", ""}}) {
        EXPECT_EQ(CleanMetricName(c.name), c.clean) << c.name;
    }
}

// The chip label from sysfs: the device a hwmon directory links to, else
// its name file, else its own name; the hwmon directory of a driver that
// keeps its attributes on the device.
TEST(HwmonNames, ChipLabelsFromATreeLaidOutAsSysfs) {
    TempDir sys;
    namespace fs = std::filesystem;
    const fs::path device = sys / "devices/platform/w83781d.656";
    fs::create_directories(device / "hwmon/hwmon0");
    fs::create_symlink("../..", device / "hwmon/hwmon0/device");
    fs::create_directories(sys / "class/hwmon");
    fs::create_symlink("../../devices/platform/w83781d.656/hwmon/hwmon0", sys / "class/hwmon/hwmon0");
    fs::create_directories(sys / "class/hwmon/hwmon1");
    sys.Write("class/hwmon/hwmon1/name", "nvme\n");
    fs::create_directories(sys / "class/hwmon/hwmon2");

    EXPECT_EQ(HwmonClassDirectory(device.string()), (device / "hwmon/hwmon0").string());
    EXPECT_EQ(HwmonClassDirectory((sys / "class/hwmon/hwmon1").string()),
              (sys / "class/hwmon/hwmon1").string());
    EXPECT_EQ(HwmonClassDirectory((sys / "devices/platform").string()), "");
    EXPECT_EQ(HwmonChipLabel((sys / "class/hwmon/hwmon0").string()), "platform_w83781d_656");
    EXPECT_EQ(HwmonChipName((sys / "class/hwmon/hwmon0").string()), "");
    EXPECT_EQ(HwmonChipLabel((sys / "class/hwmon/hwmon1").string()), "nvme");
    EXPECT_EQ(HwmonChipName((sys / "class/hwmon/hwmon1").string()), "nvme");
    EXPECT_EQ(HwmonChipLabel((sys / "class/hwmon/hwmon2").string()), "hwmon2");

    // The kernel source's description names each input's sensor and the chip's directory.
    Snapshot s = Board();
    s.source = genport::SourceDescription{
        "kernel", "labels", "nct6798-isa-0290, nvme-pci-0100",
        {{"p5", "nct6798-isa-0290/in1", "+5V", ""},
         {"temp.cpu", "nvme-pci-0100/temp1", "temp1", ""},
         {"fan.cha", "", "", "no sensor labelled ..."},
         {"chassis", "nct6798-isa-0290/intrusion0", "intrusion0", ""}},
        {{"nct6798-isa-0290", device.string()},
         {"nvme-pci-0100", (sys / "class/hwmon/hwmon1").string()}},
        0};
    const ChannelNames names = NameChannels(s);
    ASSERT_TRUE(names.voltages[4]);
    EXPECT_EQ(names.voltages[4]->chip, "platform_w83781d_656");
    EXPECT_EQ(names.voltages[4]->sensor, "in1");
    EXPECT_EQ(names.voltages[4]->label, "+5V");
    ASSERT_TRUE(names.temperatures[1]);
    EXPECT_EQ(names.temperatures[1]->chip, "nvme");
    EXPECT_EQ(names.temperatures[1]->label, "") << "libsensors' label is the sensor's own name";
    EXPECT_FALSE(names.fans[1]) << "an unconnected input has no series";
    EXPECT_FALSE(names.voltages[0]);
    ASSERT_TRUE(names.intrusion);
    EXPECT_EQ(names.intrusion->sensor, "intrusion0");
    ASSERT_EQ(names.chips.size(), 1u);
    EXPECT_EQ(names.chips[0].chip, "nvme");
}

TEST(ListenAddress, ParsedOrRefusedWithTheReason) {
    struct Case {
        const char *text;
        const char *host;  // nullptr: refused
        int port;
        const char *reason;
    };
    for (const Case &c : {
             Case{"127.0.0.1:9711", "127.0.0.1", 9711, nullptr},
             Case{"[::1]:0", "::1", 0, nullptr},
             Case{":9711", "0.0.0.0", 9711, nullptr},
             Case{"localhost:65535", "localhost", 65535, nullptr},
             Case{"127.0.0.1", nullptr, 0, "expected HOST:PORT"},
             Case{"127.0.0.1:65536", nullptr, 0, "the port must be a number from 0 to 65535"},
             Case{"127.0.0.1:-1", nullptr, 0, "the port must be a number"},
             Case{"127.0.0.1:97x", nullptr, 0, "the port must be a number"},
             Case{"127.0.0.1:", nullptr, 0, "the port must be a number"},
             Case{"::1:9711", nullptr, 0, "an IPv6 address goes in brackets"},
             Case{"[zz]:9711", nullptr, 0, "bad IPv6 address"},
             Case{"a b:9711", nullptr, 0, "bad host name"},
         }) {
        const auto address = ParseListenAddress(c.text);
        const std::string error = address ? std::string() : address.error();
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
            continue;
        }
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    EXPECT_EQ(ListenAddressText({"::1", 9711}), "[::1]:9711");
}

// ---- the user's limits: the monitor's panel model over snapshots -------------

class UserLimitsTest : public ::testing::Test {
protected:
    std::unique_ptr<UserLimits> Load(const std::string &text) {
        dir_.Write("limtab.dat", text);
        auto limits = UserLimits::Load((dir_ / "limtab.dat").string());
        EXPECT_TRUE(limits) << (limits ? "" : limits.error());
        return limits ? std::move(*limits) : nullptr;
    }
    static std::string Delivered() {
        std::ifstream in(LIMTAB);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static const UserRow *Row(const std::vector<UserRow> &rows, ChannelKind kind, std::size_t channel) {
        for (const UserRow &row : rows)
            if (row.kind == kind && row.channel == channel) return &row;
        return nullptr;
    }
    TempDir dir_;
};

TEST_F(UserLimitsTest, TheDeliveredLimitsAndTheWarningListsAlarms) {
    auto limits = Load(Delivered());
    ASSERT_TRUE(limits);
    EXPECT_TRUE(limits->Rows().empty()) << "nothing judged yet";

    Snapshot s = Board();
    limits->Judge(s);
    std::vector<UserRow> rows = limits->Rows();
    EXPECT_EQ(rows.size(), 11u) << "7 voltage, 2 temperature, 2 fan rows";
    for (const UserRow &row : rows) EXPECT_FALSE(row.alarm) << row.channel;
    const UserRow *plus12 = Row(rows, ChannelKind::Voltage, 5);
    ASSERT_TRUE(plus12);
    EXPECT_DOUBLE_EQ(*plus12->min, 11.4);
    EXPECT_DOUBLE_EQ(*plus12->max, 12.6);
    const UserRow *cpuTemp = Row(rows, ChannelKind::Temperature, 1);
    ASSERT_TRUE(cpuTemp);
    EXPECT_FALSE(cpuTemp->min);
    EXPECT_DOUBLE_EQ(*cpuTemp->max, 60);
    // The panel's fan limits move in steps of 32 rpm: 3000 reads as 2976.
    const UserRow *chaFan = Row(rows, ChannelKind::Fan, 1);
    ASSERT_TRUE(chaFan);
    EXPECT_DOUBLE_EQ(*chaFan->min, 2976);
    EXPECT_FALSE(Row(rows, ChannelKind::Fan, 2)) << "the power-supply fan has no panel row";

    // Out of the user's limits, though inside the chip's: +12 V at 12.7 V,
    // the processor at 61 degrees, the chassis fan stopped.
    s.voltages[5].volts = 12.7f;
    s.temperatures[1].reading = {61, 141.8f};
    s.fans[1].rpm = kFanStopped;
    limits->Judge(s);
    rows = limits->Rows();
    EXPECT_TRUE(Row(rows, ChannelKind::Voltage, 5)->alarm);
    EXPECT_TRUE(Row(rows, ChannelKind::Temperature, 1)->alarm);
    EXPECT_TRUE(Row(rows, ChannelKind::Fan, 1)->alarm);
    EXPECT_FALSE(Row(rows, ChannelKind::Fan, 0)->alarm);
    EXPECT_FALSE(Row(rows, ChannelKind::Voltage, 4)->alarm);

    // Back within: the warnings are cleared as the window clears them.
    limits->Judge(Board());
    for (const UserRow &row : limits->Rows()) EXPECT_FALSE(row.alarm) << row.channel;
}

TEST_F(UserLimitsTest, FahrenheitLimitsInCelsiusAndAnEmptySocketRaisesNothing) {
    std::string text = Delivered();
    // The current section's temperatures in Fahrenheit: 140 F is 60 C.
    const std::string current = "[Current]";
    const auto at = text.find(current);
    ASSERT_NE(at, std::string::npos);
    std::string tail = text.substr(at);
    tail = std::regex_replace(tail, std::regex("\r\nC\r\n"), "\r\nF\r\n");
    tail = std::regex_replace(tail, std::regex("Temperature\", 1, 0, 100, 60 "),
                              "Temperature\", 1, 32, 212, 122 ");
    auto limits = Load(text.substr(0, at) + tail);
    ASSERT_TRUE(limits);
    Snapshot s = Board();
    s.voltages[1].volts = 0;  // no second processor
    s.voltages[1].present = false;
    s.temperatures[1].reading = {51, 123.8f};  // above 122 F
    limits->Judge(s);
    const std::vector<UserRow> rows = limits->Rows();
    EXPECT_DOUBLE_EQ(*Row(rows, ChannelKind::Temperature, 1)->max, 50);
    EXPECT_TRUE(Row(rows, ChannelKind::Temperature, 1)->alarm);
    EXPECT_FALSE(Row(rows, ChannelKind::Voltage, 1)->alarm) << "an empty socket is N/A";
    EXPECT_FALSE(Row(rows, ChannelKind::Fan, 1)->alarm);
    EXPECT_FALSE(Row(rows, ChannelKind::Temperature, 2)->alarm);
}

TEST_F(UserLimitsTest, AFileThatCannotBeReadIsNamed) {
    const auto limits = UserLimits::Load((dir_ / "missing.dat").string());
    ASSERT_FALSE(limits);
    EXPECT_NE(limits.error().find("missing.dat"), std::string::npos) << limits.error();
}

}  // namespace
