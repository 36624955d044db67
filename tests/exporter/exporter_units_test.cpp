// The exporter's parts on made-up readings: the exposition of a sensor set
// (node_exporter's names and labels, the corvane_ series, what promtool
// accepts), the listen address, and the exporter reading on demand.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "exporter.h"
#include "format_prometheus.h"
#include "listen_address.h"
#include "scripted_source.h"
#include "temp_dir.h"

namespace {

using namespace corvsense;
using namespace corvane::sensors;
using testsupport::Sample;
using testsupport::ScriptedSource;
using testsupport::TempDir;

// A desktop's chips as the kernel source gives them, and the user's
// settings: a name, limits with no hold time, a hidden sensor.
class ExpositionTest : public ::testing::Test {
protected:
    ExpositionTest() {
        dir.Write("sensors.conf",
                  "[platform_coretemp_0/temp1]\nname = CPU\nlow = 10\nhigh = 45\nhold = 0\n"
                  "[platform_nct6775_656/in2]\nhidden = yes\n");
        auto owned = std::make_unique<ScriptedSource>("kernel", "the kernel's sensors (libsensors)");
        source = owned.get();
        Reading &r = source->next;
        r.chips = {ChipInfo{"platform_nct6775_656", "nct6798-isa-0290", "nct6798", "ISA adapter", "/h2", "nct6798"},
                   ChipInfo{"platform_coretemp_0", "coretemp-isa-0000", "coretemp", "ISA adapter", "/h1", "coretemp"},
                   ChipInfo{"0000:0b:00_0_0000:0c:00_0", "amdgpu-pci-0c00", "amdgpu", "PCI adapter", "/h3", "amdgpu"},
                   // Its files on the device: no name file of its class directory.
                   ChipInfo{"power_supply_bat0", "BAT0-acpi-0", "BAT0", "ACPI interface", "/h4", ""}};
        r.sensors = {Sample(0, "in0", 1.08, {.min = 0.7, .max = 1.52}, "Vcore"),
                     Sample(0, "in1", 1.016, {.min = 0, .max = 0}),
                     Sample(0, "in2", 3.408),
                     Sample(0, "fan2", 820, {.min = 0}),
                     Sample(0, "temp6", -128, {}, "AUXTIN3"),
                     Sample(0, "intrusion0", 1),
                     Sample(1, "temp1", 47, {.max = 80, .crit = 100}, "Package id 0"),
                     Sample(2, "power1", 9, {.max = 203}, "PPT"),
                     Sample(3, "curr1", 1.23),
                     Sample(3, "energy1", 123456.5),
                     Sample(3, "humidity1", 45.5)};
        r.sensors[0].alarmsKnown = kAlarm;
        r.sensors[1].alarmsKnown = kAlarm;
        r.sensors[1].alarms = kAlarm;
        r.sensors[4].alarmsKnown = kAlarm | kFaultFlag;
        r.sensors[4].alarms = kFaultFlag;
        r.sensors[7].inputFile = "power1_average";
        set = std::make_unique<SensorSet>(std::move(owned),
                                          SetOptions{.settingsPath = (dir / "sensors.conf").string()});
    }
    std::string Expose(bool hwmon = true) {
        if (!set->HasRead()) set->ReadNow();
        Exposition e;
        e.set = set.get();
        e.state = ExporterState{true, 7, 2, 0.0125,
                                std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000250))};
        e.source = "kernel";
        e.sourceLine = "the kernel's sensors (libsensors)";
        e.hwmonSeries = hwmon;
        return FormatPrometheus(e);
    }

    TempDir dir;
    ScriptedSource *source = nullptr;
    std::unique_ptr<SensorSet> set;
};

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

TEST_F(ExpositionTest, EverySensorUnderNodeExportersNamesAndLabels) {
    const std::string text = Expose();
    const std::string nct = "chip=\"platform_nct6775_656\"";
    for (const std::string &line : std::vector<std::string>{
             "node_hwmon_chip_names{" + nct + ",chip_name=\"nct6798\"} 1",
             "node_hwmon_in_volts{" + nct + ",sensor=\"in0\"} 1.08",
             "node_hwmon_in_min_volts{" + nct + ",sensor=\"in0\"} 0.7",
             // The kernel's limits as it reports them, 0/0 too, as node_exporter shows them.
             "node_hwmon_in_max_volts{" + nct + ",sensor=\"in1\"} 0",
             "node_hwmon_in_alarm{" + nct + ",sensor=\"in1\"} 1",
             "node_hwmon_fan_rpm{" + nct + ",sensor=\"fan2\"} 820",
             "node_hwmon_fan_min_rpm{" + nct + ",sensor=\"fan2\"} 0",
             "node_hwmon_temp_fault{" + nct + ",sensor=\"temp6\"} 1",
             "node_hwmon_intrusion_alarm{" + nct + ",sensor=\"intrusion0\"} 1",
             "node_hwmon_sensor_label{" + nct + ",label=\"Vcore\",sensor=\"in0\"} 1",
             "node_hwmon_temp_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 47",
             "node_hwmon_temp_crit_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 100",
             // The label is the kernel's; the user's name is corvane's own.
             "node_hwmon_sensor_label{chip=\"platform_coretemp_0\",label=\"Package id 0\",sensor=\"temp1\"} 1",
             "node_hwmon_power_average_watt{chip=\"0000:0b:00_0_0000:0c:00_0\",sensor=\"power1\"} 9",
             "node_hwmon_power_max_watt{chip=\"0000:0b:00_0_0000:0c:00_0\",sensor=\"power1\"} 203",
             "node_hwmon_curr_amps{chip=\"power_supply_bat0\",sensor=\"curr1\"} 1.23",
             "node_hwmon_energy_joule_total{chip=\"power_supply_bat0\",sensor=\"energy1\"} 123456.5",
             "node_hwmon_humidity{chip=\"power_supply_bat0\",sensor=\"humidity1\"} 0.455",
             "# HELP node_hwmon_in_volts Hardware monitor for voltage (input)",
             "# HELP node_hwmon_temp_crit_celsius Hardware monitor for temperature (crit)",
             "# HELP node_hwmon_fan_rpm Hardware monitor for fan revolutions per minute (input)",
             "# HELP node_hwmon_power_average_watt Hardware monitor for power usage in watts (average)",
             "# HELP node_hwmon_in_alarm Hardware sensor alarm status (in)",
             "# TYPE node_hwmon_energy_joule_total counter",
             "# TYPE node_hwmon_fan_rpm gauge",
             // The user's limits and the judgement: over 45 with no hold time.
             "corvane_user_temp_min_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 10",
             "corvane_user_temp_max_celsius{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 45",
             "corvane_user_temp_alarm{chip=\"platform_coretemp_0\",sensor=\"temp1\"} 1",
             "corvane_user_in_alarm{" + nct + ",sensor=\"in1\"} 0",
             // Its latch set at the first reading: latched, no warning (the
             // kernel's flag above stays as it is).
             "corvane_user_intrusion_alarm{" + nct + ",sensor=\"intrusion0\"} 0",
             "corvane_sensor_fault{" + nct + ",sensor=\"temp6\"} 1",
             "corvane_sensor_fault{" + nct + ",sensor=\"in0\"} 0",
             "corvane_sensor_late{" + nct + ",sensor=\"in0\"} 0",
             "corvane_source_info{source=\"kernel\",chosen_by=\"\",line=\"the kernel's sensors (libsensors)\"} 1",
             "corvane_last_read_timestamp_seconds 1700000000.25",
             "corvane_last_read_duration_seconds 0.0125",
             "corvane_up 1",
             "corvane_reads_total 7",
             "corvane_read_failures_total 2",
             "# TYPE corvane_read_failures_total counter",
         }) {
        EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    }
    // A fault is never a value; a hidden sensor is nowhere.
    EXPECT_EQ(text.find("node_hwmon_temp_celsius{" + nct + ",sensor=\"temp6\"}"), std::string::npos);
    EXPECT_EQ(text.find("-128"), std::string::npos) << text;
    EXPECT_EQ(text.find("sensor=\"in2\""), std::string::npos) << text;
    EXPECT_EQ(text.find("chip_names{chip=\"power_supply_bat0\""), std::string::npos) << "as node_exporter";
    EXPECT_EQ(text.back(), '\n');

    // Where node_exporter publishes the chips: only corvane's own.
    for (const std::string &family : Families(Expose(false)))
        EXPECT_EQ(family.rfind("node_hwmon_", 0), std::string::npos) << family;
}

// The chassis latch cleared and set again while the exporter reads: that
// opening is corvane's warning, and node_exporter's series stays the raw
// latch throughout.
TEST_F(ExpositionTest, ALatchSetWhileReadIsTheWarningTheRawFlagStaysAsItIs) {
    const std::string latch = "{chip=\"platform_nct6775_656\",sensor=\"intrusion0\"} ";
    for (const auto &[value, raw, warning] : {std::tuple{1.0, "1", "0"}, std::tuple{0.0, "0", "0"},
                                              std::tuple{1.0, "1", "1"}, std::tuple{0.0, "0", "0"}}) {
        source->next.sensors[5].value = value;
        set->ReadNow();
        const std::string text = Expose();
        EXPECT_TRUE(Has(text, "node_hwmon_intrusion_alarm" + latch + raw)) << value << "\n" << text;
        EXPECT_TRUE(Has(text, "corvane_user_intrusion_alarm" + latch + warning)) << value << "\n" << text;
    }
}

TEST_F(ExpositionTest, EveryFamilyHasHelpAndTypeBeforeItsSeriesOnce) {
    const std::string text = Expose();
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
    EXPECT_GE(helped.size(), 30u);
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

TEST_F(ExpositionTest, LabelValuesAreEscapedAndValidUtf8) {
    const struct {
        const char *label;
        const char *shown;
    } cases[] = {
        {"a \"quoted\\\" label\nname", "a \\\"quoted\\\\\\\" label\\nname"},
        // Bytes the kernel may hand in that are no UTF-8: the format needs it.
        {"core\xFFtemp", "core\xEF\xBF\xBDtemp"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"Temp\xC3\xA9rature", "Temp\xC3\xA9rature"},
    };
    for (const auto &c : cases) {
        source->next.sensors[6].label = c.label;
        set->ReadNow();
        const std::string line = std::string("node_hwmon_sensor_label{chip=\"platform_coretemp_0\",label=\"") +
                                 c.shown + "\",sensor=\"temp1\"} 1";
        EXPECT_TRUE(Has(Expose(), line)) << line << "\n" << Expose();
    }
}

#ifdef PROMTOOL
// promtool reads the exposition and finds nothing to complain about (names,
// units, counters' _total, HELP, TYPE, label values in UTF-8).
TEST_F(ExpositionTest, PromtoolChecksTheMetrics) {
    source->next.sensors[6].label = "core\xFFtemp \"0\"\n";
    dir.Write("metrics.prom", Expose());
    const std::string command = std::string(PROMTOOL) + " check metrics < " +
                                (dir / "metrics.prom").string() + " > " + (dir / "out").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream out(dir / "out");
    std::stringstream said;
    said << out.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.str();
    EXPECT_EQ(said.str(), "");
}
#endif

// A scrape reads only when the served reading is older than the interval;
// a failed reading keeps the last good one served, corvane_up 0.
TEST_F(ExpositionTest, TheExporterReadsOnDemandAndServesTheLastGoodReading) {
    ExporterOptions options;
    options.intervalMs = 200;
    Exporter exporter(options);
    exporter.Attach(std::move(set), SourceChoice{});
    EXPECT_EQ(source->reads, 0) << "nobody asked yet";
    EXPECT_EQ(Families(exporter.Metrics()).count("node_hwmon_in_volts"), 0u);
    const auto first = exporter.Scrape();
    EXPECT_EQ(source->reads, 1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(exporter.Scrape(), first) << "the same text, not read again";
    EXPECT_EQ(source->reads, 1);
    EXPECT_TRUE(Has(*first, "corvane_up 1")) << *first;

    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    source->next.failure = "the chip is busy: held by process 1 (init)";
    const auto failed = exporter.Scrape();
    EXPECT_EQ(source->reads, 2);
    EXPECT_TRUE(Has(*failed, "corvane_up 0"));
    EXPECT_TRUE(Has(*failed, "corvane_read_failures_total 1"));
    EXPECT_TRUE(Has(*failed, "node_hwmon_in_volts{chip=\"platform_nct6775_656\",sensor=\"in0\"} 1.08"))
        << "the last good reading";
    EXPECT_TRUE(Has(*failed, "corvane_sensor_late{chip=\"platform_nct6775_656\",sensor=\"in0\"} 1"));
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

}  // namespace
