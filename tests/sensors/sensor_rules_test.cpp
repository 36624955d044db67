// The sensor set's rules on their own: chip keys as node_exporter forms its
// chip labels, the readings each kind can give, the kernel's limits as a
// user means them, the thresholds a sensor is judged by, and the judgement
// itself on scripted sequences of readings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chip_key.h"
#include "judge.h"
#include "sensor.h"

namespace {

using namespace corvane::sensors;

TEST(ChipKey, FormedAsNodeExporterFormsItsChipLabel) {
    const struct {
        const char *device, *key;
    } cases[] = {
        {"/sys/devices/platform/coretemp.0", "platform_coretemp_0"},
        {"/sys/devices/platform/nct6775.656", "platform_nct6775_656"},
        {"/sys/devices/pci0000:00/0000:00:01.2/0000:01:00.0", "0000:00:01_2_0000:01:00_0"},
        {"/sys/devices/pci0000:00/0000:00:18.3", "pci0000:00_0000:00:18_3"},
        {"/sys/devices/virtual/thermal/thermal_zone0", "thermal_thermal_zone0"},
        {"/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0", "power_supply_bat0"},
        {"/sys/devices/pci0000:00/0000:00:01.2/0000:02:00.1/ata1/host0/target0:0:0/0:0:0:0",
         "target0:0:0_0:0:0:0"},
        {"/sys/devices/platform/thinkpad_hwmon", "platform_thinkpad_hwmon"},
        {"/sys/devices/--/Weird Name-1", "weird_name_1"},  // a parent that cleans to nothing
        {"/", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(ChipKeyFromDevice(c.device), c.key) << c.device;

    EXPECT_EQ(ChipKeyFromName("iwlwifi_1\n", "hwmon3"), "iwlwifi_1");
    EXPECT_EQ(ChipKeyFromName("\n", "/sys/class/hwmon/hwmon3"), "hwmon3");
    EXPECT_EQ(CleanLabelValue("_Package id 0_"), "package_id_0");
}

TEST(ChipKey, ChipsOfOneDeviceAreToldApart) {
    std::vector<std::string> keys{"platform_dev_0", "platform_dev_0", "pci_x", "platform_dev_0"};
    DistinguishChipKeys(keys, {"alpha", "beta", "gamma", "beta"});
    EXPECT_EQ(keys, (std::vector<std::string>{"platform_dev_0_alpha", "platform_dev_0_beta", "pci_x",
                                              "platform_dev_0_beta_2"}));
}

TEST(SensorKeys, FeatureNamesGiveTheKind) {
    const struct {
        const char *feature;
        std::optional<Kind> kind;
    } cases[] = {
        {"in0", Kind::Voltage},        {"in14", Kind::Voltage},      {"fan7", Kind::Fan},
        {"temp10", Kind::Temperature}, {"power1", Kind::Power},      {"curr1", Kind::Current},
        {"energy1", Kind::Energy},     {"humidity1", Kind::Humidity}, {"intrusion0", Kind::Intrusion},
        {"cpu0_vid", std::nullopt},    {"beep_enable", std::nullopt}, {"pwm1", std::nullopt},
        {"in", std::nullopt},          {"input1", std::nullopt},      {"temp1_input", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(KindOfFeature(c.feature), c.kind) << c.feature;

    std::string chip, feature;
    ASSERT_TRUE(SplitSensorKey("0000:00:01_2_0000:01:00_0/temp2", &chip, &feature));
    EXPECT_EQ(chip, "0000:00:01_2_0000:01:00_0");
    EXPECT_EQ(feature, "temp2");
    for (const char *bad : {"temp2", "/temp2", "Platform_X/temp2", "platform x/temp2",
                            "platform_x/pwm1", "platform_x/", "a/b/temp1"}) {
        EXPECT_FALSE(SplitSensorKey(bad, nullptr, nullptr)) << bad;
    }
    EXPECT_EQ(SensorKey("platform_coretemp_0", "temp2"), "platform_coretemp_0/temp2");
}

TEST(PossibleReadings, OutsideTheKindsRangeIsNoMeasurement) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Kind kind;
        double value;
        bool possible;
    } cases[] = {
        {Kind::Temperature, -70, true},   {Kind::Temperature, -70.5, false},
        {Kind::Temperature, 200, true},   {Kind::Temperature, 200.5, false},
        {Kind::Temperature, -128, false}, {Kind::Temperature, 127, true},
        {Kind::Temperature, nan, false},  {Kind::Temperature, inf, false},
        {Kind::Fan, 0, true},             {Kind::Fan, 30000, true},
        {Kind::Fan, 30001, false},        {Kind::Fan, -1, false},
        {Kind::Fan, 1e12, false},         {Kind::Voltage, -300, true},
        {Kind::Voltage, 300.1, false},    {Kind::Voltage, -1e305, false},
        {Kind::Power, -1, false},         {Kind::Current, -2, true},
        {Kind::Humidity, 101, false},     {Kind::Intrusion, 1, true},
        {Kind::Intrusion, 2, false},      {Kind::Energy, 1e9, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsPossible(c.kind, c.value), c.possible)
            << KindName(c.kind) << " " << c.value;
    }
}

TEST(KernelLimits, UnsetRegistersAndNonsenseAreNoLimits) {
    const struct {
        const char *what;
        Kind kind;
        KernelLimits raw, clean;
    } cases[] = {
        {"0/0: the chip's unset registers", Kind::Voltage, {.min = 0, .max = 0}, {}},
        {"min above max", Kind::Voltage, {.min = 1.8, .max = 1.45}, {}},
        {"127/127 left by the firmware", Kind::Temperature, {.min = 127, .max = 127}, {}},
        {"a real pair", Kind::Voltage, {.min = 0.7, .max = 1.52}, {.min = 0.7, .max = 1.52}},
        {"one pair bad, the other kept", Kind::Temperature,
         {.min = 127, .max = 127, .lcrit = -40, .crit = 70}, {.lcrit = -40, .crit = 70}},
        {"a drive's 0 K and 65535 K", Kind::Temperature, {.min = -273.15, .max = 65261.85}, {}},
        {"a sane hysteresis", Kind::Temperature, {.max = 80, .maxHyst = 75},
         {.max = 80, .maxHyst = 75}},
        {"a GPU's crit_hyst of 0 K", Kind::Temperature, {.crit = 100, .critHyst = -273.15},
         {.crit = 100}},
        {"a hysteresis above its limit", Kind::Temperature, {.max = 80, .maxHyst = 85}, {.max = 80}},
        {"a hysteresis too far below", Kind::Temperature, {.max = 80, .maxHyst = 40}, {.max = 80}},
        {"a hysteresis without its limit", Kind::Temperature, {.maxHyst = 75}, {}},
        {"a fan's 0 minimum is a limit", Kind::Fan, {.min = 0, .max = 3300}, {.min = 0, .max = 3300}},
    };
    for (const auto &c : cases) EXPECT_EQ(CleanLimits(c.kind, c.raw), c.clean) << c.what;
}

TEST(Thresholds, UserLimitsOverTheKernelsWithDefaults) {
    const struct {
        const char *what;
        Kind kind;
        KernelLimits kernel;
        UserSettings user;
        Thresholds expected;
    } cases[] = {
        {"the kernel's max, with its hysteresis", Kind::Temperature, {.max = 80, .maxHyst = 75},
         {}, {.high = 80, .hysteresis = 5, .holdMs = 5000}},
        {"crit where there is no max", Kind::Temperature, {.crit = 100}, {},
         {.high = 100, .hysteresis = 2, .holdMs = 5000}},
        {"max before crit", Kind::Temperature, {.max = 80, .crit = 100}, {},
         {.high = 80, .hysteresis = 2, .holdMs = 5000}},
        {"min and max of a voltage, 1 % of the high limit", Kind::Voltage, {.min = 0.7, .max = 1.5},
         {}, {.low = 0.7, .high = 1.5, .hysteresis = 0.015, .holdMs = 5000}},
        {"lcrit where there is no min", Kind::Temperature, {.lcrit = -40, .crit = 70}, {},
         {.low = -40, .high = 70, .hysteresis = 2, .holdMs = 5000}},
        {"the user's high, the kernel's hysteresis", Kind::Temperature, {.max = 80, .maxHyst = 75},
         {.high = 70}, {.high = 70, .hysteresis = 5, .holdMs = 5000}},
        {"the user's everything", Kind::Fan, {.min = 300},
         {.low = 600, .high = 2000, .holdSeconds = 0.5, .hysteresis = 50},
         {.low = 600, .high = 2000, .hysteresis = 50, .holdMs = 500}},
        {"a fan's low limit, 5 %", Kind::Fan, {.min = 600}, {},
         {.low = 600, .hysteresis = 30, .holdMs = 5000}},
        {"a user's low above the kernel's high wins alone", Kind::Temperature, {.max = 80},
         {.low = 90}, {.low = 90, .hysteresis = 2, .holdMs = 5000}},
        {"no limits at all", Kind::Voltage, {}, {}, {.hysteresis = 0, .holdMs = 5000}},
        {"an opened chassis warns at once", Kind::Intrusion, {}, {}, {.high = 0.5}},
        {"an energy counter has no limits", Kind::Energy, {}, {}, {}},
    };
    for (const auto &c : cases) {
        const Thresholds t = ThresholdsFor(c.kind, c.kernel, c.user);
        EXPECT_EQ(t.low, c.expected.low) << c.what;
        EXPECT_EQ(t.high, c.expected.high) << c.what;
        EXPECT_NEAR(t.hysteresis, c.expected.hysteresis, 1e-12) << c.what;
        EXPECT_EQ(t.holdMs, c.expected.holdMs) << c.what;
    }
}

TEST(UserSettingsCheck, RefusesWhatNoSensorOfTheKindCanUse) {
    const struct {
        Kind kind;
        UserSettings settings;
        const char *wrong;  // "" when accepted
    } cases[] = {
        {Kind::Temperature, {.low = 10, .high = 85}, ""},
        {Kind::Temperature, {.high = 1e300}, "high 1e+300 is beyond what a temperature sensor reads"},
        {Kind::Fan, {.low = -5}, "low -5 is beyond what a fan sensor reads (0 to 30000 RPM)"},
        {Kind::Voltage, {.low = 1.5, .high = 1.2}, "low 1.5 is not below high 1.2"},
        {Kind::Voltage, {.low = 1.2, .high = 1.2}, "low 1.2 is not below high 1.2"},
        {Kind::Voltage, {.holdSeconds = -1}, "hold -1 is not 0 to 3600 seconds"},
        {Kind::Voltage, {.holdSeconds = 3601}, "hold 3601 is not 0 to 3600 seconds"},
        {Kind::Temperature, {.hysteresis = -1}, "hysteresis -1 is not 0 or more"},
        {Kind::Temperature, {.name = std::string(129, 'x')}, "the name is longer than 128 bytes"},
    };
    for (const auto &c : cases) {
        const std::string wrong = CheckUserSettings(c.kind, c.settings);
        if (*c.wrong == '\0') {
            EXPECT_EQ(wrong, "");
        } else {
            EXPECT_NE(wrong.find(c.wrong), std::string::npos) << wrong;
        }
    }
}

// A scripted sequence: each step a time, a reading (or a fault or the chip
// gone) and the state expected after it.
struct Step {
    std::int64_t ms;
    enum { Value, Fault, Gone } what;
    double value;
    State state;
    Side side = Side::None;
};

void Script(const char *what, Kind kind, const Thresholds &t, const std::vector<Step> &steps) {
    Judge judge;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        if (s.what == Step::Value) judge.Reading(s.ms, kind, s.value, t);
        if (s.what == Step::Fault) judge.Fault();
        if (s.what == Step::Gone) judge.Gone();
        EXPECT_EQ(StateName(judge.state()), std::string(StateName(s.state)))
            << what << ", step " << i << " at " << s.ms << " ms";
        EXPECT_EQ(SideName(judge.side()), std::string(SideName(s.side)))
            << what << ", step " << i << " at " << s.ms << " ms";
    }
}

constexpr auto N = State::Normal;
constexpr auto W = State::Warning;
constexpr auto F = State::Fault;
constexpr auto G = State::Gone;
constexpr auto L = State::Latched;
constexpr auto V = Step::Value;

TEST(Judge, AReadingMustStayOutsideForTheHoldTime) {
    const Thresholds t{.high = 80, .hysteresis = 5, .holdMs = 5000};
    Script("a spike shorter than the hold", Kind::Temperature, t,
        {{0, V, 70, N}, {1000, V, 95, N}, {2000, V, 96, N}, {3000, V, 70, N},
         // the hold starts again at the next excursion
         {4000, V, 81, N}, {8000, V, 81, N}, {9000, V, 81, W, Side::High}});
    Script("exactly the hold", Kind::Temperature, t,
        {{0, V, 81, N}, {4999, V, 81, N}, {5000, V, 81, W, Side::High}});
    Script("at the limit is inside", Kind::Temperature, t, {{0, V, 80, N}, {6000, V, 80, N}});
    Script("a hold of 0 warns at once", Kind::Temperature, {.high = 80, .holdMs = 0},
        {{0, V, 80.5, W, Side::High}});
    Script("a fault cuts the hold", Kind::Temperature, t,
        {{0, V, 90, N}, {3000, Step::Fault, 0, F}, {4000, V, 90, N}, {8000, V, 90, N},
         {9000, V, 90, W, Side::High}});
}

TEST(Judge, AWarningClearsOnlyBackInsideByTheHysteresis) {
    const Thresholds t{.low = 10, .high = 80, .hysteresis = 5, .holdMs = 0};
    Script("high side", Kind::Temperature, t,
        {{0, V, 81, W, Side::High}, {1000, V, 79, W, Side::High}, {2000, V, 75.5, W, Side::High},
         {3000, V, 75, N}, {4000, V, 79, N}});
    Script("dithering across the limit raises one warning", Kind::Temperature, t,
        {{0, V, 80.5, W, Side::High}, {1000, V, 79.5, W, Side::High},
         {2000, V, 80.5, W, Side::High}, {3000, V, 79.5, W, Side::High}});
    Script("low side", Kind::Temperature, t,
        {{0, V, 9, W, Side::Low}, {1000, V, 14, W, Side::Low}, {2000, V, 15, N}});
    Script("the warning moves to the other side", Kind::Temperature, t,
        {{0, V, 85, W, Side::High}, {1000, V, 5, W, Side::Low}, {2000, V, 50, N}});
    Script("a fault ends a warning, a reading inside after it is normal", Kind::Temperature, t,
        {{0, V, 85, W, Side::High}, {1000, Step::Fault, 0, F}, {2000, V, 78, N}});
}

TEST(Judge, AStoppedFanAndAnOpenedChassisWarnAtOnce) {
    const Thresholds t{.low = 600, .hysteresis = 30, .holdMs = 5000};
    Script("slow: the hold", Kind::Fan, t,
        {{0, V, 900, N}, {1000, V, 500, N}, {5999, V, 500, N}, {6000, V, 500, W, Side::Low},
         {7000, V, 620, W, Side::Low}, {8000, V, 630, N}});
    Script("stopped: at once", Kind::Fan, t, {{0, V, 900, N}, {1000, V, 0, W, Side::Low}});
    Script("stopped with no low limit: nothing to judge", Kind::Fan, {.holdMs = 5000},
        {{0, V, 0, N}, {9000, V, 0, N}});
    Script("a temperature of 0 below its low limit waits", Kind::Temperature,
        {.low = 5, .holdMs = 5000}, {{0, V, 0, N}, {4000, V, 0, N}, {5000, V, 0, W, Side::Low}});
    // An opened chassis, whatever hold time its thresholds carry.
    Script("opened: at once", Kind::Intrusion, {.high = 0.5, .holdMs = 5000},
        {{0, V, 0, N}, {1000, V, 1, W, Side::High}, {2000, V, 0, N}});
}

// A chassis latch warns of an opening it saw: from clear to set. One set at
// the first reading (a power loss, no case switch) is latched, no warning,
// until it is cleared; a failed read or a vanished chip is no opening.
TEST(Judge, AnIntrusionLatchWarnsOnlyOfAnOpeningItSaw) {
    const Thresholds t{.high = 0.5, .holdMs = 5000};
    constexpr auto F_ = Step::Fault;
    constexpr auto G_ = Step::Gone;
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"set at the start: latched for as long as it stays set",
         {{0, V, 1, L}, {1000, V, 1, L}, {600000, V, 1, L}}},
        {"set at the start, cleared, set again: the second one warns at once",
         {{0, V, 1, L}, {1000, V, 0, N}, {2000, V, 1, W, Side::High}, {3000, V, 1, W, Side::High},
          {4000, V, 0, N}}},
        {"clear at the start, then opened", {{0, V, 0, N}, {1000, V, 1, W, Side::High}}},
        {"a failed read of a latched one is no opening",
         {{0, V, 1, L}, {1000, F_, 0, F}, {2000, V, 1, L}}},
        {"a failed read of an opened one leaves the opening",
         {{0, V, 0, N}, {1000, V, 1, W, Side::High}, {2000, F_, 0, F}, {3000, V, 1, W, Side::High}}},
        {"a fault before any reading: the first reading is still the start",
         {{0, F_, 0, F}, {1000, V, 1, L}}},
        {"a chip that comes back latched, never seen clear",
         {{0, V, 1, L}, {1000, G_, 0, G}, {2000, V, 1, L}}},
        {"a chip seen clear that comes back set was opened while away",
         {{0, V, 0, N}, {1000, G_, 0, G}, {2000, V, 1, W, Side::High}}},
    };
    for (const auto &c : cases) Script(c.what, Kind::Intrusion, t, c.steps);
}

TEST(Judge, AVanishedChipIsGoneUntilItsNextReading) {
    const Thresholds t{.high = 80, .hysteresis = 2, .holdMs = 2000};
    Script("gone and back", Kind::Temperature, t,
        {{0, V, 90, N}, {1000, Step::Gone, 0, G}, {2000, Step::Gone, 0, G}, {3000, V, 90, N},
         {5000, V, 90, W, Side::High}, {6000, Step::Gone, 0, G}, {7000, V, 50, N}});
}

}  // namespace
