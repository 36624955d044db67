// The sensor set over a scripted source and a test clock: readings at most
// once per interval, keys and settings that survive renumbering and a chip
// that vanishes and comes back, impossible readings as faults, late chips,
// the hold time through the set, and a settings file another process saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensor_set.h"
#include "temp_dir.h"

namespace {

using namespace corvane::sensors;

class ScriptedSource : public Source {
public:
    std::string_view Origin() const override { return "scripted"; }
    Reading Read() override {
        ++reads;
        Reading out = next;
        next.messages.clear();
        return out;
    }
    Reading next;
    int reads = 0;
};

ChipInfo Chip(const std::string &key, const std::string &directory) {
    return ChipInfo{key, "coretemp-isa-0000", "coretemp", "ISA adapter", directory};
}

SensorSample Sample(std::size_t chip, const std::string &feature, double value,
                    KernelLimits limits = {}) {
    SensorSample s;
    s.chip = chip;
    s.feature = feature;
    s.kind = *KindOfFeature(feature);
    s.label = feature == "temp1" ? "Package id 0" : feature;
    s.value = value;
    s.limits = limits;
    return s;
}

class SensorSetTest : public ::testing::Test {
protected:
    SensorSetTest() {
        auto owned = std::make_unique<ScriptedSource>();
        source = owned.get();
        settingsPath = (dir / "sensors.conf").string();
        set = std::make_unique<SensorSet>(std::move(owned),
                                          SetOptions{.intervalMs = 1000, .settingsPath = settingsPath},
                                          [this] { return now; });
    }
    // Two chips: the processor's sensor and a drive.
    void Healthy(const std::string &coreDir = "/sys/class/hwmon/hwmon1",
                 const std::string &driveDir = "/sys/class/hwmon/hwmon0", double package = 47) {
        source->next.chips = {Chip("platform_coretemp_0", coreDir),
                              Chip("0000:00:01_2_0000:01:00_0", driveDir)};
        source->next.chips[1].name = "nvme-pci-0100";
        source->next.sensors = {Sample(0, "temp1", package, {.max = 80, .crit = 100}),
                                Sample(0, "temp2", 45, {.max = 80, .crit = 100}),
                                Sample(1, "temp1", 38.85, {.min = -273.15, .max = 81.85})};
    }
    const Sensor &At(const std::string &key) {
        const Sensor *s = set->Find(key);
        if (s == nullptr) throw std::runtime_error("no sensor " + key);
        return *s;
    }
    std::string Said() {
        std::string all;
        for (const std::string &line : set->TakeMessages()) all += line + "\n";
        return all;
    }

    testsupport::TempDir dir;
    std::string settingsPath;
    std::int64_t now = 10000;
    ScriptedSource *source = nullptr;
    std::unique_ptr<SensorSet> set;
};

TEST_F(SensorSetTest, ReadsAtMostOncePerInterval) {
    Healthy();
    EXPECT_TRUE(set->Refresh());
    now += 999;
    EXPECT_FALSE(set->Refresh());
    EXPECT_EQ(source->reads, 1);
    now += 1;
    EXPECT_TRUE(set->Refresh());
    EXPECT_EQ(source->reads, 2);
    EXPECT_EQ(set->Origin(), "scripted");
}

TEST_F(SensorSetTest, KeysAndSettingsSurviveRenumberingAndAVanishedChip) {
    dir.Write("sensors.conf",
              "[platform_coretemp_0/temp1]\nname = CPU\nhigh = 70\nhold = 0\n"
              "[0000:00:01_2_0000:01:00_0/temp1]\nhidden = yes\n");
    Healthy();
    set->ReadNow();
    EXPECT_EQ(Said(), "");
    ASSERT_EQ(set->sensors().size(), 3u);
    const Sensor &cpu = At("platform_coretemp_0/temp1");
    EXPECT_EQ(cpu.name, "CPU");
    EXPECT_EQ(cpu.label, "Package id 0");
    EXPECT_EQ(cpu.thresholds.high, 70);
    EXPECT_EQ(cpu.kernel, (KernelLimits{.max = 80, .crit = 100}));
    const Sensor &drive = At("0000:00:01_2_0000:01:00_0/temp1");
    EXPECT_TRUE(drive.hidden);
    EXPECT_EQ(drive.kernel, KernelLimits{.max = 81.85}) << "0 K is no limit";
    EXPECT_EQ(At("platform_coretemp_0/temp2").name, "temp2") << "no user name: the label";

    // Renumbered at the next boot: the same chips under other hwmonN.
    now += 1000;
    Healthy("/sys/class/hwmon/hwmon7", "/sys/class/hwmon/hwmon3", 49);
    set->ReadNow();
    EXPECT_EQ(Said(), "");
    ASSERT_EQ(set->sensors().size(), 3u);
    EXPECT_EQ(At("platform_coretemp_0/temp1").name, "CPU");
    EXPECT_EQ(At("platform_coretemp_0/temp1").value, 49);
    EXPECT_EQ(At("platform_coretemp_0/temp1").lowest, 47);
    EXPECT_TRUE(At("0000:00:01_2_0000:01:00_0/temp1").hidden);
    EXPECT_EQ(set->FindChip("platform_coretemp_0")->info.directory, "/sys/class/hwmon/hwmon7");

    // The processor's chip vanishes: its sensors are gone, settings kept.
    now += 1000;
    source->next.chips.resize(1);
    source->next.chips[0] = Chip("0000:00:01_2_0000:01:00_0", "/sys/class/hwmon/hwmon3");
    source->next.chips[0].name = "nvme-pci-0100";
    source->next.sensors = {Sample(0, "temp1", 39)};
    set->ReadNow();
    EXPECT_EQ(Said(), "chip coretemp-isa-0000 (platform_coretemp_0) is gone; its sensors keep "
                      "their settings until it is back\n");
    EXPECT_EQ(At("platform_coretemp_0/temp1").state, State::Gone);
    EXPECT_EQ(At("platform_coretemp_0/temp1").value, std::nullopt);
    EXPECT_EQ(At("platform_coretemp_0/temp1").name, "CPU");
    EXPECT_FALSE(set->FindChip("platform_coretemp_0")->present);
    EXPECT_EQ(At("0000:00:01_2_0000:01:00_0/temp1").value, 39);

    // Back under yet another number, hotter than the user's limit.
    now += 1000;
    Healthy("/sys/class/hwmon/hwmon9", "/sys/class/hwmon/hwmon3", 75);
    set->ReadNow();
    EXPECT_EQ(Said(), "chip coretemp-isa-0000 (platform_coretemp_0) is back at "
                      "/sys/class/hwmon/hwmon9, with its sensors' settings\n");
    EXPECT_EQ(At("platform_coretemp_0/temp1").state, State::Warning) << "its limit of 70, hold 0";
    EXPECT_EQ(At("platform_coretemp_0/temp1").name, "CPU");
    EXPECT_EQ(set->sensors().size(), 3u);
}

TEST_F(SensorSetTest, ImpossibleReadingsAreFaultsNeverValues) {
    Healthy();
    set->ReadNow();
    Said();
    const struct {
        double value;
        const char *fault;
    } cases[] = {
        {-128, "impossible reading -128 \u00B0C"},
        {std::numeric_limits<double>::quiet_NaN(), "impossible reading nan \u00B0C"},
        {1e305, "impossible reading 1e+305 \u00B0C"},
    };
    for (const auto &c : cases) {
        now += 1000;
        source->next.sensors[1].value = c.value;
        set->ReadNow();
        const Sensor &core = At("platform_coretemp_0/temp2");
        EXPECT_EQ(core.state, State::Fault) << c.fault;
        EXPECT_EQ(core.fault, c.fault);
        EXPECT_EQ(core.value, std::nullopt);
        EXPECT_EQ(core.lowest, 45) << "never a point of the sensor's range";
        EXPECT_EQ(core.highest, 45);
        EXPECT_EQ(Said(), "platform_coretemp_0/temp2: " + std::string(c.fault) +
                              ": a fault of the sensor, not a value\n");
        EXPECT_EQ(At("platform_coretemp_0/temp1").state, State::Normal) << "only itself";
    }
    now += 1000;
    set->ReadNow();
    EXPECT_EQ(Said(), "") << "said once while it lasts";

    // A possible reading ends it; a reading the kernel failed and the
    // chip's own fault flag are faults too.
    now += 1000;
    source->next.sensors[1].value = 46;
    set->ReadNow();
    EXPECT_EQ(At("platform_coretemp_0/temp2").state, State::Normal);
    EXPECT_EQ(At("platform_coretemp_0/temp2").value, 46);
    now += 1000;
    source->next.sensors[1].status = ReadStatus::Failed;
    source->next.sensors[1].failure = "cannot be read: I/O error";
    source->next.sensors[2].alarms = kFaultFlag;
    set->ReadNow();
    EXPECT_EQ(At("platform_coretemp_0/temp2").state, State::Fault);
    EXPECT_EQ(At("platform_coretemp_0/temp2").fault, "cannot be read: I/O error");
    EXPECT_EQ(At("0000:00:01_2_0000:01:00_0/temp1").state, State::Fault);
    EXPECT_EQ(At("0000:00:01_2_0000:01:00_0/temp1").fault, "the chip reports a fault of the sensor");
}

TEST_F(SensorSetTest, ALateChipKeepsItsLastValuesAndState) {
    Healthy();
    source->next.sensors[0].value = 85;  // over its max of 80
    set->ReadNow();
    for (int k = 0; k < 5; ++k) {
        now += 1000;
        set->ReadNow();
    }
    ASSERT_EQ(At("platform_coretemp_0/temp1").state, State::Warning) << "after the 5 s hold";
    now += 1000;
    for (SensorSample &s : source->next.sensors) {
        if (s.chip == 0) s.status = ReadStatus::Late;
    }
    set->ReadNow();
    const Sensor &cpu = At("platform_coretemp_0/temp1");
    EXPECT_TRUE(cpu.late);
    EXPECT_EQ(cpu.value, 85);
    EXPECT_EQ(cpu.state, State::Warning);
    EXPECT_FALSE(At("0000:00:01_2_0000:01:00_0/temp1").late);
}

TEST_F(SensorSetTest, TheHoldTimeRunsOnTheClock) {
    dir.Write("sensors.conf", "[platform_coretemp_0/temp2]\nhigh = 60\nhold = 3\nhysteresis = 4\n");
    Healthy();
    set->ReadNow();
    const std::vector<std::pair<double, State>> steps = {
        {61, State::Normal}, {62, State::Normal}, {63, State::Normal},  // 0, 1, 2 s outside
        {58, State::Normal},                                            // back: the hold restarts
        {61, State::Normal}, {61, State::Normal}, {61, State::Normal}, {61, State::Warning},
        {57, State::Warning}, {56, State::Normal}};
    for (const auto &[value, state] : steps) {
        now += 1000;
        source->next.sensors[1].value = value;
        ASSERT_TRUE(set->Refresh());
        EXPECT_EQ(At("platform_coretemp_0/temp2").state, state) << value << " at " << now;
    }
}

// A chassis latch set at the first reading: latched, said once with how
// to clear it; the opening after a clear warns and is no such message. A
// reader of one reading, and a hidden latch, are told nothing.
TEST_F(SensorSetTest, ALatchFoundSetIsSaidOnceWithHowToClearIt) {
    const auto latchOn = [](ScriptedSource &into, double value) {
        into.next.chips = {Chip("platform_nct6775_656", "/sys/class/hwmon/hwmon2")};
        into.next.sensors = {Sample(0, "intrusion0", value)};
        into.next.sensors[0].inputFile = "intrusion0_alarm";
    };
    latchOn(*source, 1);
    set->ReadNow();
    EXPECT_EQ(At("platform_nct6775_656/intrusion0").state, State::Latched);
    EXPECT_EQ(Said(),
              "platform_nct6775_656/intrusion0: the chassis-intrusion latch was already set at the first "
              "reading (a CMOS reset or a power loss sets it, and it stays set where no case switch is "
              "wired), so it is no warning; to be told of the next opening, clear it as root: "
              "echo 0 > /sys/class/hwmon/hwmon2/intrusion0_alarm\n");
    const std::vector<std::pair<double, State>> after = {
        {1, State::Latched}, {-1, State::Fault}, {1, State::Latched}, {0, State::Normal}, {1, State::Warning}};
    for (const auto &[value, state] : after) {
        now += 1000;
        source->next.sensors[0].value = value;  // -1: an impossible reading
        set->ReadNow();
        EXPECT_EQ(At("platform_nct6775_656/intrusion0").state, state) << value;
        const std::string said = Said();
        EXPECT_EQ(said.find("latch"), std::string::npos) << said;
    }

    dir.Write("sensors.conf", "[platform_nct6775_656/intrusion0]\nhidden = yes\n");
    for (const auto &[options, why] :
         {std::pair{SetOptions{.settingsPath = {}, .tellLatched = false}, "a single reading"},
          std::pair{SetOptions{.settingsPath = settingsPath}, "hidden"}}) {
        auto owned = std::make_unique<ScriptedSource>();
        latchOn(*owned, 1);
        SensorSet other(std::move(owned), options, [this] { return now; });
        other.ReadNow();
        EXPECT_EQ(other.Find("platform_nct6775_656/intrusion0")->state, State::Latched) << why;
        EXPECT_TRUE(other.TakeMessages().empty()) << why;
    }
}

TEST_F(SensorSetTest, AChangeAnotherProcessSavesAppliesAtTheNextReading) {
    dir.Write("sensors.conf", "[platform_coretemp_0/temp2]\nname = Core 0\n");
    Healthy();
    set->ReadNow();
    EXPECT_EQ(At("platform_coretemp_0/temp2").name, "Core 0");

    SettingsFile other(settingsPath);
    ASSERT_TRUE(other.Load());
    ASSERT_TRUE(other.Set("platform_coretemp_0/temp2", Kind::Temperature,
                          {.name = "Core zero", .hidden = true}));
    ASSERT_TRUE(other.Save());
    now += 1000;
    set->Refresh();
    EXPECT_EQ(At("platform_coretemp_0/temp2").name, "Core zero");
    EXPECT_TRUE(At("platform_coretemp_0/temp2").hidden);

    // This process's own change: saved and applied at once.
    ASSERT_TRUE(set->SetUserSettings("platform_coretemp_0/temp2", {.name = "C0", .high = 50}));
    EXPECT_EQ(At("platform_coretemp_0/temp2").name, "C0");
    EXPECT_EQ(At("platform_coretemp_0/temp2").thresholds.high, 50);
    EXPECT_FALSE(set->SetUserSettings("platform_coretemp_0/temp2", {.high = 500}));

    // Garbage written by hand: said with file and line, the rest read.
    dir.Write("sensors.conf", "[platform_coretemp_0/temp2]\nname = Hot\nhigh = 1,5\n");
    now += 1000;
    set->Refresh();
    EXPECT_EQ(Said(), settingsPath + ":3: high = 1,5: not a number (write a point: 1.5)\n");
    EXPECT_EQ(At("platform_coretemp_0/temp2").name, "Hot");
}

}  // namespace
