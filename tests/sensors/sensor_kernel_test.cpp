// The sensor set on the kernel source over the fixture trees of present-day
// machines (tests/kernel/trees), read by the real libsensors in a private
// mount namespace, against the real `sensors -j` on the same tree: every
// sensor it shows is in the set with the same value; renumbering keeps
// keys and settings; two chips of one name stay apart; a failing or hung
// sensor marks only itself within the bound; a changed limit shows within
// its bound; a chip vanishes and comes back; sensors.conf errors are said;
// and the driver image's libsensors in the same process never meets this
// one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture_sysfs.h"
#include "fixture_test.h"
#include "image.h"
#include "kernel_source.h"
#include "sensor_set.h"
#include "temp_dir.h"

namespace {

using namespace corvane::sensors;
namespace fs = std::filesystem;
using kerneltest::InstallTree;
using kerneltest::Renumber;
using kerneltest::WriteAttribute;
using Clock = std::chrono::steady_clock;

const fs::path kHwmon = "/sys/class/hwmon";

// The tree's sensors configuration; empty where it has none.
std::string ConfigOf(const std::string &tree) {
    const fs::path conf = kerneltest::TreeDirectory(tree) / "sensors3.conf";
    return fs::exists(conf) ? conf.string() : "";
}

// `sensors -j` of lm-sensors on the tree installed now.
nlohmann::json SensorsJson(const std::string &config) {
    const std::string command =
        "sensors -c '" + (config.empty() ? std::string("/dev/null") : config) + "' -j 2>/dev/null";
    std::FILE *out = popen(command.c_str(), "r");
    if (out == nullptr) throw std::runtime_error("cannot run sensors");
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    pclose(out);
    return nlohmann::json::parse(text);
}

std::string Said(SensorSet &set) {
    std::string all;
    for (const std::string &line : set.TakeMessages()) all += line + "\n";
    return all;
}

// Makes a read of `file` hang: it becomes a named pipe nothing writes
// (libsensors finds only regular files when it scans, so it is swapped in
// after the scan). Its end lets the reader that hangs go, should the test
// stop early.
struct HungFile {
    explicit HungFile(const fs::path &file) : path(file.string()) {
        fs::remove(file);
        made = mkfifo(path.c_str(), 0644) == 0;
    }
    ~HungFile() { Release(); }
    HungFile(const HungFile &) = delete;
    HungFile &operator=(const HungFile &) = delete;
    // A writer opened and closed: the read returns.
    void Release() const {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    std::string path;
    bool made = false;
};

class KernelSetTest : public kerneltest::FixtureTest {
protected:
    std::unique_ptr<SensorSet> Open(const std::string &tree, std::chrono::milliseconds bound =
                                                                 std::chrono::milliseconds(250)) {
        auto source = KernelSource::Open({.configFile = ConfigOf(tree), .chipBound = bound});
        if (!source) {
            ADD_FAILURE() << source.error();
            return nullptr;
        }
        return std::make_unique<SensorSet>(std::move(*source),
                                           SetOptions{.settingsPath = (dir / "sensors.conf").string()});
    }

    testsupport::TempDir dir;
};

// The chips of each tree under their keys (node_exporter's chip labels),
// with libsensors' names.
const std::map<std::string, std::map<std::string, std::string>> kChipKeys = {
    {"desktop",
     {{"0000:00:01_2_0000:01:00_0", "nvme-pci-0100"},
      {"platform_coretemp_0", "coretemp-isa-0000"},
      {"platform_nct6775_656", "nct6798-isa-0290"},
      {"thermal_thermal_zone1", "iwlwifi_1-virtual-0"},
      {"thermal_thermal_zone0", "acpitz-acpi-0"}}},
    {"amd-desktop",
     {{"pci0000:00_0000:00:18_3", "k10temp-pci-00c3"},
      {"platform_it87_2624", "it8686-isa-0a40"},
      {"0000:0b:00_0_0000:0c:00_0", "amdgpu-pci-0c00"},
      {"target0:0:0_0:0:0:0", "drivetemp-scsi-0-0"},
      {"target1:0:0_1:0:0:0", "drivetemp-scsi-1-0"}}},
    {"laptop",
     {{"power_supply_bat0", "BAT0-acpi-0"},
      {"platform_thinkpad_hwmon", "thinkpad-isa-0000"},
      {"platform_coretemp_0", "coretemp-isa-0000"}}},
    {"w83782d", {{"platform_w83781d_656", "w83782d-isa-0290"}}},
};

const std::map<std::string, std::set<std::string>> kWarnings = {
    {"desktop", {}},
    {"amd-desktop", {}},
    {"laptop", {}},
    {"w83782d", {"platform_w83781d_656/fan3"}},
};
// The desktops' chassis latches read 1, as on very many real boards: set
// before the first reading, so latched and no warning.
const std::map<std::string, std::set<std::string>> kLatched = {
    {"desktop", {"platform_nct6775_656/intrusion0"}},
    {"amd-desktop", {"platform_it87_2624/intrusion0"}},
    {"laptop", {}},
    {"w83782d", {}},
};
// What the set says of the Intel desktop's latch at its first reading.
const std::string kDesktopLatchSaid =
    "platform_nct6775_656/intrusion0: the chassis-intrusion latch was already set at the first reading "
    "(a CMOS reset or a power loss sets it, and it stays set where no case switch is wired), so it is "
    "no warning; to be told of the next opening, clear it as root: echo 0 > "
    "/sys/class/hwmon/hwmon2/intrusion0_alarm\n";

TEST_F(KernelSetTest, EverySensorSensorsShowsIsInTheSetWithTheSameValue) {
    for (const auto &[tree, chipKeys] : kChipKeys) {
        SCOPED_TRACE(tree);
        InstallTree(tree);
        const nlohmann::json shown = SensorsJson(ConfigOf(tree));
        auto set = Open(tree);
        ASSERT_TRUE(set);
        set->ReadNow();

        std::map<std::string, std::string> keys;
        for (const Chip &chip : set->chips()) keys[chip.info.key] = chip.info.name;
        EXPECT_EQ(keys, chipKeys);
        ASSERT_EQ(shown.size(), set->chips().size());

        std::size_t compared = 0;
        for (const auto &[chipName, features] : shown.items()) {
            SCOPED_TRACE(chipName);
            const Chip *chip = nullptr;
            for (const Chip &c : set->chips()) {
                if (c.info.name == chipName) chip = &c;
            }
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->info.adapter, features.at("Adapter"));
            std::size_t sensorsShown = 0;
            for (const auto &[label, subfeatures] : features.items()) {
                if (label == "Adapter") continue;
                // The feature: what its subfeatures start with, or (for a
                // sensor whose reading failed) the label libsensors gave it.
                std::string feature = label;
                if (!subfeatures.empty()) {
                    const std::string first = subfeatures.begin().key();
                    feature = first.substr(0, first.find('_'));
                }
                const std::optional<Kind> kind = KindOfFeature(feature);
                if (!kind) continue;  // a VID, beep_enable
                ++sensorsShown;
                const Sensor *sensor = set->Find(SensorKey(chip->info.key, feature));
                ASSERT_NE(sensor, nullptr) << label;
                SCOPED_TRACE(sensor->key);
                EXPECT_EQ(sensor->label, label);
                EXPECT_EQ(sensor->kind, *kind);
                std::string input = feature + "_input";
                if (*kind == Kind::Intrusion) input = feature + "_alarm";
                if (*kind == Kind::Power && !subfeatures.contains(input)) input = feature + "_average";
                if (!subfeatures.contains(input)) {
                    EXPECT_EQ(sensor->state, State::Fault) << "sensors shows no reading";
                    EXPECT_NE(sensor->fault.find("cannot be read"), std::string::npos) << sensor->fault;
                    continue;
                }
                const double value = subfeatures.at(input);
                if (IsPossible(*kind, value)) {
                    ASSERT_TRUE(sensor->value.has_value()) << sensor->fault;
                    EXPECT_NEAR(*sensor->value, value, 0.0005);
                    EXPECT_NE(sensor->state, State::Fault);
                } else {
                    EXPECT_EQ(sensor->state, State::Fault) << value;
                    EXPECT_FALSE(sensor->value.has_value());
                }
                // The kernel's limits as the set keeps them: the ones it
                // keeps are the ones sensors shows; a pair that could hold
                // a reading is kept.
                const struct {
                    const char *suffix;
                    const std::optional<double> &kept;
                } limits[] = {{"_min", sensor->kernel.min},     {"_max", sensor->kernel.max},
                              {"_lcrit", sensor->kernel.lcrit}, {"_crit", sensor->kernel.crit}};
                for (const auto &limit : limits) {
                    const std::string name = feature + limit.suffix;
                    if (limit.kept) {
                        ASSERT_TRUE(subfeatures.contains(name)) << name;
                        EXPECT_NEAR(*limit.kept, subfeatures.at(name).get<double>(), 0.0005) << name;
                    }
                }
                for (const auto &[low, high] : {std::pair{"_min", "_max"}, std::pair{"_lcrit", "_crit"}}) {
                    const std::string l = feature + low, h = feature + high;
                    if (!subfeatures.contains(l) || !subfeatures.contains(h)) continue;
                    const double lv = subfeatures.at(l), hv = subfeatures.at(h);
                    const bool real = lv < hv && IsPossible(*kind, lv) && IsPossible(*kind, hv);
                    const auto &keptLow = std::string(low) == "_min" ? sensor->kernel.min : sensor->kernel.lcrit;
                    EXPECT_EQ(keptLow.has_value(), real) << l << " " << lv << " " << h << " " << hv;
                }
                ++compared;
            }
            std::size_t inSet = 0;
            for (const Sensor &s : set->sensors()) inSet += s.chipKey == chip->info.key ? 1 : 0;
            EXPECT_EQ(inSet, sensorsShown) << "the set holds no sensor sensors does not show";
        }
        EXPECT_GT(compared, 0u);
        // What warns: the W83782D's stopped fan 3 (below its minimum, as
        // its alarm says). Nothing else: 0/0 and 127/127 are no limits,
        // nonsense readings are faults, a latch set at the start is latched.
        std::set<std::string> warning, latched;
        for (const Sensor &s : set->sensors()) {
            if (s.state == State::Warning) warning.insert(s.key);
            if (s.state == State::Latched) latched.insert(s.key);
        }
        EXPECT_EQ(warning, kWarnings.at(tree));
        EXPECT_EQ(latched, kLatched.at(tree));
    }
    // What the board's configuration ignores is no sensor at all.
    InstallTree("amd-desktop");
    EXPECT_FALSE(SensorsJson(ConfigOf("amd-desktop")).at("it8686-isa-0a40").contains("in5"));
    auto set = Open("amd-desktop");
    ASSERT_TRUE(set);
    set->ReadNow();
    EXPECT_EQ(set->Find("platform_it87_2624/in5"), nullptr);
    EXPECT_EQ(set->Find("platform_it87_2624/in6"), nullptr);
    EXPECT_NE(set->Find("platform_it87_2624/in4"), nullptr);
}

TEST_F(KernelSetTest, RenumberingKeepsKeysNamesLimitsAndHiddenFlags) {
    InstallTree("desktop");
    dir.Write("sensors.conf",
              "[platform_coretemp_0/temp1]\nname = CPU\nhigh = 90\n"
              "[platform_nct6775_656/temp6]\nhidden = yes\n"
              "[platform_nct6775_656/fan1]\nname = CPU fan\nlow = 600\nhold = 2\n"
              "[0000:00:01_2_0000:01:00_0/temp1]\nname = NVMe\n");
    auto set = Open("desktop");
    ASSERT_TRUE(set);
    set->ReadNow();
    EXPECT_EQ(Said(*set), "platform_nct6775_656/temp6 (AUXTIN3): impossible reading -128 \u00B0C: "
                          "a fault of the sensor, not a value\n" +
                              kDesktopLatchSaid);
    struct Kept {
        std::string name;
        bool hidden;
        Thresholds thresholds;
        KernelLimits kernel;
        std::optional<double> value;
        bool operator==(const Kept &) const = default;
    };
    auto snapshot = [&] {
        std::map<std::string, Kept> all;
        for (const Sensor &s : set->sensors()) {
            all[s.key] = {s.name, s.hidden, s.thresholds, s.kernel, s.value};
        }
        return all;
    };
    const auto before = snapshot();
    ASSERT_EQ(before.at("platform_coretemp_0/temp1").name, "CPU");
    ASSERT_TRUE(before.at("platform_nct6775_656/temp6").hidden);
    ASSERT_EQ(before.at("platform_nct6775_656/fan1").thresholds.low, 600);

    Renumber({{0, 13}, {1, 10}, {2, 14}, {3, 12}, {4, 11}});
    set->ReadNow();
    EXPECT_EQ(Said(*set), "");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(set->sensors().size(), before.size());
    EXPECT_EQ(set->FindChip("platform_nct6775_656")->info.directory, "/sys/class/hwmon/hwmon14");
    // The values are read from the new places.
    WriteAttribute("/sys/class/hwmon/hwmon10/temp1_input", "52000");
    set->ReadNow();
    EXPECT_EQ(set->Find("platform_coretemp_0/temp1")->value, 52);
}

TEST_F(KernelSetTest, TwoChipsOfTheSameNameStayApart) {
    InstallTree("amd-desktop");
    auto set = Open("amd-desktop");
    ASSERT_TRUE(set);
    set->ReadNow();
    const std::string first = "target0:0:0_0:0:0:0/temp1", second = "target1:0:0_1:0:0:0/temp1";
    EXPECT_EQ(set->Find(first)->value, 35);
    EXPECT_EQ(set->Find(second)->value, 31);
    EXPECT_EQ(set->Find(first)->label, set->Find(second)->label);

    // Swapped numbers: each value stays with its disk.
    Renumber({{3, 20}, {4, 3}});
    Renumber({{20, 4}});
    WriteAttribute("/sys/class/hwmon/hwmon3/temp1_input", "44000");  // the second disk now
    set->ReadNow();
    EXPECT_EQ(set->Find(first)->value, 35);
    EXPECT_EQ(set->Find(second)->value, 44);
    EXPECT_EQ(set->FindChip("target1:0:0_1:0:0:0")->info.directory, "/sys/class/hwmon/hwmon3");
}

TEST_F(KernelSetTest, AFailingSensorMarksOnlyItself) {
    InstallTree("desktop");
    const auto bound = std::chrono::milliseconds(200);
    auto set = Open("desktop", bound);
    ASSERT_TRUE(set);
    set->ReadNow();
    Said(*set);
    const fs::path nct = "/sys/class/hwmon/hwmon2", core = "/sys/class/hwmon/hwmon1",
                   nvme = "/sys/class/hwmon/hwmon0";

    // A read the kernel answers with EIO (reading the process's own memory
    // at address 0 fails so), a file that holds no number, an impossible
    // value.
    fs::remove(nct / "temp1_input");
    fs::create_symlink("/proc/self/mem", nct / "temp1_input");
    WriteAttribute(core / "temp3_input", "\x01");
    WriteAttribute(core / "temp4_input", "-300000");
    set->ReadNow();
    EXPECT_EQ(set->Find("platform_nct6775_656/temp1")->state, State::Fault);
    EXPECT_EQ(set->Find("platform_nct6775_656/temp1")->fault, "cannot be read: I/O error");
    EXPECT_EQ(set->Find("platform_coretemp_0/temp3")->fault, "cannot be read: Can't read");
    EXPECT_EQ(set->Find("platform_coretemp_0/temp4")->fault, "impossible reading -300 \u00B0C");
    std::size_t faults = 0;
    for (const Sensor &s : set->sensors()) faults += s.state == State::Fault ? 1 : 0;
    EXPECT_EQ(faults, 4u) << "these three and AUXTIN3's -128 degrees";
    const std::string said = Said(*set);
    EXPECT_NE(said.find("nct6798-isa-0290 (/sys/class/hwmon/hwmon2): sensors that cannot be read: "
                        "temp1 (SYSTIN): I/O error\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("coretemp-isa-0000 (/sys/class/hwmon/hwmon1): sensors that cannot be read: "
                        "temp3 (Core 1): Can't read\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("platform_coretemp_0/temp4 (Core 2): impossible reading -300 \u00B0C"),
              std::string::npos)
        << said;
    set->ReadNow();
    EXPECT_EQ(Said(*set), "") << "each said once";

    // A read that hangs: the drive's Composite.
    const HungFile hung(nvme / "temp1_input");
    ASSERT_TRUE(hung.made);
    WriteAttribute(core / "temp2_input", "51000");
    auto started = Clock::now();
    set->ReadNow();
    auto took = Clock::now() - started;
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + std::chrono::milliseconds(300));
    const Sensor *composite = set->Find("0000:00:01_2_0000:01:00_0/temp1");
    EXPECT_TRUE(composite->late);
    EXPECT_NEAR(*composite->value, 38.85, 1e-9) << "the last value stays";
    EXPECT_TRUE(set->Find("0000:00:01_2_0000:01:00_0/temp2")->late) << "its whole chip is late";
    EXPECT_FALSE(set->Find("platform_coretemp_0/temp2")->late);
    EXPECT_EQ(set->Find("platform_coretemp_0/temp2")->value, 51) << "the others are read";
    EXPECT_EQ(Said(*set), "nvme-pci-0100 (0000:00:01_2_0000:01:00_0) did not answer within 200 ms; "
                          "its sensors are late\n");

    // While it hangs, readings do not wait for it again.
    WriteAttribute(core / "temp2_input", "52000");
    started = Clock::now();
    set->ReadNow();
    took = Clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_TRUE(set->Find("0000:00:01_2_0000:01:00_0/temp1")->late);
    EXPECT_EQ(set->Find("platform_coretemp_0/temp2")->value, 52);

    // The read returns: a value arrives, a regular file stands there again.
    const int writer = open((nvme / "temp1_input").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0) << "the hung reader holds the pipe open";
    WriteAttribute(nvme / "temp1_input.new", "39850");
    fs::rename(nvme / "temp1_input.new", nvme / "temp1_input");
    ASSERT_EQ(write(writer, "40850\n", 6), 6);
    close(writer);
    bool back = false;
    for (int k = 0; k < 100 && !back; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        set->ReadNow();
        back = !set->Find("0000:00:01_2_0000:01:00_0/temp1")->late;
    }
    ASSERT_TRUE(back);
    EXPECT_NEAR(*set->Find("0000:00:01_2_0000:01:00_0/temp1")->value, 39.85, 1e-9);
    EXPECT_NE(Said(*set).find("nvme-pci-0100 (0000:00:01_2_0000:01:00_0) answers again"),
              std::string::npos);
}

// A source read once lets its reader end with each job: the opening
// starts the first, every later reading one, a chip that hangs still marks only itself within the bound,
// and the source's end does not wait for the read that hangs.
TEST_F(KernelSetTest, ASourceReadOnceStillBoundsEachChip) {
    InstallTree("desktop");
    const fs::path core = "/sys/class/hwmon/hwmon1", nvme = "/sys/class/hwmon/hwmon0";
    const auto bound = std::chrono::milliseconds(200);
    auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    // The first reader is started by the opening: none is left once a
    // reading is done.
    const auto before = threads();
    auto source =
        KernelSource::Open({.configFile = ConfigOf("desktop"), .chipBound = bound, .readOnce = true});
    ASSERT_TRUE(source) << source.error();
    auto set = std::make_unique<SensorSet>(std::move(*source));
    for (const int value : {51, 52}) {
        WriteAttribute(core / "temp2_input", std::to_string(value * 1000));
        set->ReadNow();
        EXPECT_EQ(set->Find("platform_coretemp_0/temp2")->value, value);
        EXPECT_FALSE(set->Find("0000:00:01_2_0000:01:00_0/temp1")->late);
        for (int k = 0; k < 100 && threads() != before; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(threads(), before) << "the reader ended with its job";
    }
    const HungFile hung(nvme / "temp1_input");
    ASSERT_TRUE(hung.made);
    WriteAttribute(core / "temp2_input", "53000");
    auto started = Clock::now();
    set->ReadNow();
    EXPECT_LT(Clock::now() - started, bound + std::chrono::milliseconds(300));
    EXPECT_TRUE(set->Find("0000:00:01_2_0000:01:00_0/temp1")->late);
    EXPECT_EQ(set->Find("platform_coretemp_0/temp2")->value, 53) << "the chips after it are read";
    WriteAttribute(core / "temp2_input", "54000");
    started = Clock::now();
    set->ReadNow();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100))
        << "the hung chip is not waited for";
    EXPECT_EQ(set->Find("platform_coretemp_0/temp2")->value, 54);
    started = Clock::now();
    set.reset();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100)) << "the end leaves the hung read";
    // Once the read returns, its reader lets go of libsensors.
    hung.Release();
    bool reopened = false;
    for (int k = 0; k < 100 && !reopened; ++k) {
        reopened = KernelSource::Open({.configFile = ConfigOf("desktop")}).ok();
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reopened);
}

// Inputs and alarm flags are read at every reading, limits at every tenth
// and once their age passed; a sensor whose input failed reads its limits
// again at once when it answers.
TEST_F(KernelSetTest, AChangedLimitShowsWithinItsBound) {
    InstallTree("desktop");
    const fs::path core = "/sys/class/hwmon/hwmon1";
    const std::string key = "platform_coretemp_0/temp1";
    {
        auto source =
            KernelSource::Open({.configFile = ConfigOf("desktop"), .limitsAge = std::chrono::hours(1)});
        ASSERT_TRUE(source) << source.error();
        SensorSet set(std::move(*source));
        set.ReadNow();
        ASSERT_EQ(set.Find(key)->kernel.max, 80);
        WriteAttribute(core / "temp1_max", "70000");
        for (int reading = 1; reading < 10; ++reading) {
            WriteAttribute(core / "temp1_input", std::to_string(40000 + reading * 1000));
            WriteAttribute(core / "temp1_crit_alarm", reading % 2 == 1 ? "1" : "0");
            set.ReadNow();
            const Sensor &s = *set.Find(key);
            EXPECT_EQ(s.value, 40 + reading);
            EXPECT_EQ((s.alarms & kCritAlarm) != 0, reading % 2 == 1) << "reading " << reading;
            EXPECT_EQ(s.kernel.max, 80) << "reading " << reading << " reports the limit last read";
        }
        set.ReadNow();
        EXPECT_EQ(set.Find(key)->kernel.max, 70) << "the tenth reading reads the limits";
        EXPECT_EQ(set.Find(key)->thresholds.high, 70) << "and judges by them";

        // temp2's input fails while its limit changes: the reading after
        // the failure reads the limits with the input.
        fs::remove(core / "temp2_input");
        fs::create_symlink("/proc/self/mem", core / "temp2_input");
        set.ReadNow();
        ASSERT_EQ(set.Find("platform_coretemp_0/temp2")->state, State::Fault);
        WriteAttribute(core / "temp2_max", "65000");
        fs::remove(core / "temp2_input");
        WriteAttribute(core / "temp2_input", "45000");
        set.ReadNow();
        EXPECT_EQ(set.Find("platform_coretemp_0/temp2")->value, 45);
        EXPECT_EQ(set.Find("platform_coretemp_0/temp2")->kernel.max, 65);
    }
    // A limit that fails is absent and read again at the next reading;
    // the others by their age: at the first reading once it passed.
    const std::string third = "platform_coretemp_0/temp3";
    auto source =
        KernelSource::Open({.configFile = ConfigOf("desktop"), .limitsAge = std::chrono::seconds(1)});
    ASSERT_TRUE(source) << source.error();
    SensorSet set(std::move(*source));
    fs::remove(core / "temp3_max");
    fs::create_symlink("/proc/self/mem", core / "temp3_max");
    set.ReadNow();
    ASSERT_TRUE(set.Find(third)->value);
    EXPECT_FALSE(set.Find(third)->kernel.max);
    fs::remove(core / "temp3_max");
    WriteAttribute(core / "temp3_max", "60000");
    WriteAttribute(core / "temp1_max", "75000");
    set.ReadNow();
    EXPECT_EQ(set.Find(third)->kernel.max, 60);
    EXPECT_EQ(set.Find(key)->kernel.max, 70);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    set.ReadNow();
    EXPECT_EQ(set.Find(key)->kernel.max, 75);
}

TEST_F(KernelSetTest, AChipThatVanishesComesBackUnderAnotherNumber) {
    InstallTree("desktop");
    dir.Write("sensors.conf", "[platform_nct6775_656/in0]\nname = CPU core\nlow = 0.8\n");
    auto set = Open("desktop");
    ASSERT_TRUE(set);
    set->ReadNow();
    ASSERT_EQ(set->Find("platform_nct6775_656/in0")->name, "CPU core");
    Said(*set);

    // The module is unloaded.
    const fs::path device = "/sys/devices/platform/nct6775.656";
    fs::remove_all(device);
    fs::remove(kHwmon / "hwmon2");
    set->ReadNow();
    EXPECT_EQ(Said(*set), "chip nct6798-isa-0290 (platform_nct6775_656) is gone; its sensors keep "
                          "their settings until it is back\n");
    const Sensor *vcore = set->Find("platform_nct6775_656/in0");
    EXPECT_EQ(vcore->state, State::Gone);
    EXPECT_EQ(vcore->name, "CPU core");
    EXPECT_FALSE(vcore->value);
    EXPECT_EQ(set->Find("platform_coretemp_0/temp1")->state, State::Normal) << "the others stay";

    // Loaded again, after another driver took hwmon2.
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    fs::copy(kerneltest::TreeDirectory("desktop") / "devices/platform/nct6775.656", device, options);
    fs::rename(device / "hwmon/hwmon2", device / "hwmon/hwmon7");
    fs::create_directory_symlink("../../devices/platform/nct6775.656/hwmon/hwmon7", kHwmon / "hwmon7");
    set->ReadNow();
    EXPECT_EQ(Said(*set), "chip nct6798-isa-0290 (platform_nct6775_656) is back at "
                          "/sys/class/hwmon/hwmon7, with its sensors' settings\n"
                          "platform_nct6775_656/temp6 (AUXTIN3): impossible reading -128 \u00B0C: "
                          "a fault of the sensor, not a value\n");
    vcore = set->Find("platform_nct6775_656/in0");
    EXPECT_EQ(vcore->state, State::Normal);
    EXPECT_EQ(vcore->name, "CPU core");
    EXPECT_EQ(vcore->thresholds.low, 0.8);
    EXPECT_NEAR(*vcore->value, 1.08, 1e-9);
}

TEST_F(KernelSetTest, SensorsConfigurationErrorsAreSaidNamingTheFile) {
    InstallTree("desktop");
    // libsensors skips the lines it cannot parse and reads the rest.
    dir.Write("broken.conf", "chip \"nct6798-*\"\n    label in0 \"Vcore\"\n"
                             "    compute in1 @*, @/5\n    label in3 \"+3.3V\"\n");
    const std::string broken = (dir / "broken.conf").string();
    {
        auto source = KernelSource::Open({.configFile = broken});
        ASSERT_TRUE(source) << source.error();
        SensorSet set(std::move(*source));
        set.ReadNow();
        EXPECT_EQ(Said(set), "sensors configuration: " + broken +
                                 ":3: syntax error (libsensors skips those lines)\n"
                                 "platform_nct6775_656/temp6 (AUXTIN3): impossible reading -128 "
                                 "\u00B0C: a fault of the sensor, not a value\n" +
                                 kDesktopLatchSaid);
        EXPECT_EQ(set.Find("platform_nct6775_656/in0")->label, "Vcore");
        EXPECT_EQ(set.Find("platform_nct6775_656/in3")->label, "+3.3V");
        EXPECT_NEAR(*set.Find("platform_nct6775_656/in1")->value, 1.016, 1e-9) << "no compute line";
    }
    // One that cannot be read at all is refused at the start, naming it;
    // a directory would end the process inside libsensors' scanner.
    for (const std::string &path : {(dir / "missing.conf").string(), dir.str()}) {
        auto refused = KernelSource::Open({.configFile = path});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().rfind("sensors configuration " + path + ": the file ", 0), 0u)
            << refused.error();
    }
}

TEST_F(KernelSetTest, TheDriverImagesLibsensorsAndThisOneNeverMeet) {
    InstallTree("desktop");
    auto set = Open("desktop");
    ASSERT_TRUE(set);
    EXPECT_FALSE(KernelSource::Open({}));  // one per process

    // The driver image's kernel source in the same process: sensors_init
    // and sensors_cleanup of the shared libsensors, interleaved with this
    // set's readings.
    dir.Write("board.profile", "source = kernel\nsensors.config = " + ConfigOf("desktop") + "\n");
    set->ReadNow();
    Said(*set);
    genport_sim::Image image;
    std::vector<std::string> imageSaid;
    image.SetSink([&](const std::string &line) { imageSaid.push_back(line); });
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(image.Start((dir / "board.profile").string()), 0);
        WriteAttribute("/sys/class/hwmon/hwmon1/temp1_input", std::to_string(50000 + round * 1000));
        set->ReadNow();
        EXPECT_EQ(set->Find("platform_coretemp_0/temp1")->value, 50 + round);
        EXPECT_EQ(set->Find("platform_nct6775_656/in1")->label, "+5V");
        EXPECT_NEAR(*set->Find("platform_nct6775_656/in1")->value, 5.08, 1e-9);
        EXPECT_NE(image.Describe().find("input\ttemp.cpu\tcoretemp-isa-0000/temp1\tPackage id 0\t\n"),
                  std::string::npos);
        image.Stop();  // sensors_cleanup of the shared copy
        set->ReadNow();
        EXPECT_EQ(set->Find("platform_coretemp_0/temp1")->value, 50 + round);
    }
    EXPECT_EQ(Said(*set), "");
    set.reset();
    auto again = KernelSource::Open({.configFile = ConfigOf("desktop")});
    EXPECT_TRUE(again) << "open again once the first one is closed";
}

}  // namespace
