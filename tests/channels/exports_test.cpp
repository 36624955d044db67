// The 48 channel entry points of the built libchipmod.so, on the driver
// route through the service registry and the simulated board's GenPort.sys,
// on a board profile that gives every register a value of its own: each
// entry point must reach its own bank and register with its own formula.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sensor_api.h"
#include "temp_dir.h"

namespace {

// Every entry point of one loaded copy of the module.
struct Hw {
#define HW_MEMBER_(kind, ret, drv, hw, params, args) ret(SENSOR_CALL *hw) params = nullptr;
    SENSOR_FORWARDED_FUNCTIONS(HW_MEMBER_)
#undef HW_MEMBER_
};

float Linear(int raw, float scale) { return static_cast<float>(raw * 0.016 * scale); }
float Negative(int raw, float beta) {
    return static_cast<float>((raw * 0.016 - 3.6 * beta) / (1.0 - static_cast<double>(beta)));
}

// Raw values: readings 0x20..0x26 = 110..116, standby 120 and battery 121 in
// bank 5, voltage limits 0x2B..0x38 = 130..143 and bank 5's 0x54..0x57 =
// 150..153; temperatures and their limits with half degrees set; fans.
const char *const kProfile =
    "reg.0.0x20 = 110\nreg.0.0x21 = 111\nreg.0.0x22 = 112\nreg.0.0x23 = 113\n"
    "reg.0.0x24 = 114\nreg.0.0x25 = 115\nreg.0.0x26 = 116\n"
    "reg.5.0x50 = 120\nreg.5.0x51 = 121\n"
    "reg.0.0x2B = 130\nreg.0.0x2C = 131\nreg.0.0x2D = 132\nreg.0.0x2E = 133\n"
    "reg.0.0x2F = 134\nreg.0.0x30 = 135\nreg.0.0x31 = 136\nreg.0.0x32 = 137\n"
    "reg.0.0x33 = 138\nreg.0.0x34 = 139\nreg.0.0x35 = 140\nreg.0.0x36 = 141\n"
    "reg.0.0x37 = 142\nreg.0.0x38 = 143\n"
    "reg.5.0x54 = 150\nreg.5.0x55 = 151\nreg.5.0x56 = 152\nreg.5.0x57 = 153\n"
    "reg.0.0x27 = 30\nreg.0.0x39 = 61\nreg.0.0x3A = 31\n"
    "reg.1.0x50 = 40\nreg.1.0x51 = 0x80\nreg.1.0x55 = 70\nreg.1.0x56 = 0\n"
    "reg.1.0x53 = 41\nreg.1.0x54 = 0x80\n"
    "reg.2.0x50 = 50\nreg.2.0x51 = 0\nreg.2.0x55 = 80\nreg.2.0x56 = 0x80\n"
    "reg.2.0x53 = 51\nreg.2.0x54 = 0\n"
    "reg.0.0x47 = 0x90\nreg.0.0x4B = 0xC0\n"  // CPU divisor 2, CHA 4, PWR 8
    "reg.0.0x28 = 150\nreg.0.0x29 = 100\nreg.0.0x2A = 10\n"
    "reg.0.0x3B = 225\nreg.0.0x3C = 200\nreg.0.0x3D = 50\n"
    "status.1 = 0x12\nstatus.2 = 0x34\n"
    "reg.0.0x46 = 0x05\n";

class ChannelExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("board.profile", Profile());
        setenv("CORVANE_BOARD", (dir_ / "board.profile").c_str(), 1);
        handle_ = dlopen(CHIPMOD_LIB, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
#define HW_LOOKUP_(kind, ret, drv, hw, params, args)                  \
    hw_.hw = reinterpret_cast<decltype(hw_.hw)>(dlsym(handle_, #hw)); \
    ASSERT_NE(hw_.hw, nullptr) << #hw;
        SENSOR_FORWARDED_FUNCTIONS(HW_LOOKUP_)
#undef HW_LOOKUP_
        ASSERT_EQ(hw_.HW_OpenDevFile(), 1);
        HardwareInfo info{};
        ASSERT_EQ(hw_.HW_Initial(&info), 1);
    }
    virtual const char *Profile() const { return kProfile; }

    void TearDown() override {
        if (hw_.HW_CloseDevFile != nullptr) {
            EXPECT_EQ(hw_.HW_CloseDevFile(), 1);
        }
        if (handle_ != nullptr) dlclose(handle_);
        unsetenv("CORVANE_BOARD");
    }

    testsupport::TempDir dir_;
    void *handle_ = nullptr;
    Hw hw_;
};

TEST_F(ChannelExportsTest, EveryEntryPointReachesItsOwnRegister) {
    // Readings.
    EXPECT_EQ(hw_.HW_VCoreaVoltage(), Linear(110, 1.0f));
    EXPECT_EQ(hw_.HW_Vinr0Voltage(), Linear(111, 1.0f));
    EXPECT_EQ(hw_.HW_VinP3_3Voltage(), Linear(112, 1.0f));
    EXPECT_EQ(hw_.HW_VinP5Voltage(), static_cast<float>(113 * 0.016 * 84 / 50));
    EXPECT_EQ(hw_.HW_VinP12Voltage(), Linear(114, 4.0f));
    EXPECT_EQ(hw_.HW_VinN12Voltage(), Negative(115, 0.89153045f));
    EXPECT_EQ(hw_.HW_VinN5Voltage(), Negative(116, 0.6818182f));
    EXPECT_EQ(hw_.HW_5VSB(), static_cast<float>(120 * 0.016 * 12.6 / 7.5));
    EXPECT_EQ(hw_.HW_VBattery(), Linear(121, 1.0f));

    // Voltage limits, read mode.
    struct VoltLimit {
        const char *name;
        int32_t(SENSOR_CALL *fn)(char, float *);
        float expected;
    };
    const VoltLimit limits[] = {
        {"VCoreaHigh", hw_.HW_VCoreaHighLimit, Linear(130, 1.0f)},
        {"VCoreaLow", hw_.HW_VCoreaLowLimit, Linear(131, 1.0f)},
        {"Vinr0High", hw_.HW_Vinr0HighLimit, Linear(132, 1.0f)},
        {"Vinr0Low", hw_.HW_Vinr0LowLimit, Linear(133, 1.0f)},
        {"VinP3_3High", hw_.HW_VinP3_3HighLimit, Linear(134, 1.0f)},
        {"VinP3_3Low", hw_.HW_VinP3_3LowLimit, Linear(135, 1.0f)},
        {"VinP5High", hw_.HW_VinP5HighLimit, Linear(136, 1.68f)},
        {"VinP5Low", hw_.HW_VinP5LowLimit, Linear(137, 1.68f)},
        {"VinP12High", hw_.HW_VinP12HighLimit, Linear(138, 3.8f)},
        {"VinP12Low", hw_.HW_VinP12LowLimit, Linear(139, 3.8f)},
        {"VinN12High", hw_.HW_VinN12HighLimit, Negative(140, 0.8055556f)},
        {"VinN12Low", hw_.HW_VinN12LowLimit, Negative(141, 0.8055556f)},
        {"VinN5High", hw_.HW_VinN5HighLimit, Negative(142, 0.6818182f)},
        {"VinN5Low", hw_.HW_VinN5LowLimit, Negative(143, 0.6818182f)},
        {"5VSBHigh", hw_.HW_5VSBHighLimit, Linear(150, 1.68f)},
        {"5VSBLow", hw_.HW_5VSBLowLimit, Linear(151, 1.68f)},
        {"VBatteryHigh", hw_.HW_VBatteryHighLimit, Linear(152, 1.0f)},
        {"VBatteryLow", hw_.HW_VBatteryLowLimit, Linear(153, 1.0f)},
    };
    for (const VoltLimit &l : limits) {
        float volts = 0;
        EXPECT_EQ(l.fn('r', &volts), 1) << l.name;
        EXPECT_EQ(volts, l.expected) << l.name;
        EXPECT_EQ(l.fn('r', nullptr), 0) << l.name;
    }

    // Temperatures and their limits.
    float c = 0, f = 0;
    EXPECT_EQ(hw_.HW_SYSTemperature(&c, &f), 1);
    EXPECT_EQ(c, 30.0f);
    EXPECT_EQ(f, 86.0f);
    EXPECT_EQ(hw_.HW_CPUTemperature(&c, &f), 1);
    EXPECT_EQ(c, 40.5f);
    EXPECT_EQ(hw_.HW_THRTemperature(&c, &f), 1);
    EXPECT_EQ(c, 50.0f);
    struct TempLimit {
        const char *name;
        int32_t(SENSOR_CALL *fn)(char, char, float *, float *);
        float expected;
    };
    const TempLimit tempLimits[] = {
        {"SYSHigh", hw_.HW_SYSTempHighLimit, 61.0f}, {"SYSLow", hw_.HW_SYSTempLowLimit, 31.0f},
        {"CPUHigh", hw_.HW_CPUTempHighLimit, 70.0f}, {"CPULow", hw_.HW_CPUTempLowLimit, 41.5f},
        {"THRHigh", hw_.HW_THRTempHighLimit, 80.5f}, {"THRLow", hw_.HW_THRTempLowLimit, 51.0f},
    };
    for (const TempLimit &l : tempLimits) {
        EXPECT_EQ(l.fn('r', 'C', &c, &f), 1) << l.name;
        EXPECT_EQ(c, l.expected) << l.name;
        EXPECT_EQ(l.fn('w', 'K', &c, &f), 0) << l.name;
        EXPECT_EQ(l.fn('r', 'C', nullptr, &f), 0) << l.name;
    }

    // Fans and their limits.
    EXPECT_EQ(hw_.HW_CPUFanSpeed(), 4500);
    EXPECT_EQ(hw_.HW_CHAFanSpeed(), 3375);
    EXPECT_EQ(hw_.HW_PWRFanSpeed(), 16875);
    int32_t rpm = 0;
    EXPECT_EQ(hw_.HW_CPUFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 3000);
    EXPECT_EQ(hw_.HW_CHAFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 1687);
    EXPECT_EQ(hw_.HW_PWRFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 3375);
    rpm = 0;
    EXPECT_EQ(hw_.HW_PWRFanSpeedLowLimit('w', &rpm), 0);

    // Queries, function set, status, chassis.
    EXPECT_EQ(hw_.HW_QueryVoltage(0x4), Linear(112, 1.0f));
    EXPECT_EQ(hw_.HW_QueryVoltage(0x8000), -1.0f);
    EXPECT_EQ(hw_.HW_QueryFanSpeed(0x10), 3375);
    EXPECT_EQ(hw_.HW_QueryFanSpeed(0x40), -1);
    EXPECT_EQ(hw_.HW_QueryTemperature(0x20, &c, &f), 1);
    EXPECT_EQ(c, 50.0f);
    int32_t set[4] = {};
    EXPECT_EQ(hw_.HW_QueryFunctionSet(set), 1);
    EXPECT_EQ(set[0], 61);
    EXPECT_EQ(set[3], 3);
    int32_t status = 0;
    EXPECT_EQ(hw_.HW_RegisterStatus(&status), 1);
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(hw_.HW_ResetChassis(), 1);
}

TEST_F(ChannelExportsTest, LimitWritesLandInTheirOwnRegisters) {
    struct VoltLimit {
        const char *name;
        int32_t(SENSOR_CALL *fn)(char, float *);
        float written;
        float readBack;
    };
    // Distinct values so that two entry points sharing a register would show.
    const VoltLimit limits[] = {
        {"VCoreaHigh", hw_.HW_VCoreaHighLimit, 2.8f, Linear(175, 1.0f)},
        {"VCoreaLow", hw_.HW_VCoreaLowLimit, 1.6f, Linear(100, 1.0f)},
        {"Vinr0High", hw_.HW_Vinr0HighLimit, 1.7f, Linear(106, 1.0f)},
        {"Vinr0Low", hw_.HW_Vinr0LowLimit, 1.3f, Linear(81, 1.0f)},
        {"VinP3_3High", hw_.HW_VinP3_3HighLimit, 3.3f, Linear(206, 1.0f)},
        {"VinP3_3Low", hw_.HW_VinP3_3LowLimit, 3.1f, Linear(193, 1.0f)},
        {"VinP5High", hw_.HW_VinP5HighLimit, 5.25f, Linear(195, 1.68f)},
        {"VinP5Low", hw_.HW_VinP5LowLimit, 4.75f, Linear(176, 1.68f)},
        {"VinP12High", hw_.HW_VinP12HighLimit, 12.6f, Linear(207, 3.8f)},
        {"VinP12Low", hw_.HW_VinP12LowLimit, 11.4f, Linear(187, 3.8f)},
        {"VinN12High", hw_.HW_VinN12HighLimit, -11.0f, Negative(47, 0.8055556f)},
        {"VinN12Low", hw_.HW_VinN12LowLimit, -12.0f, Negative(35, 0.8055556f)},
        {"VinN5High", hw_.HW_VinN5HighLimit, -4.5f, Negative(63, 0.6818182f)},
        {"VinN5Low", hw_.HW_VinN5LowLimit, -5.0f, Negative(53, 0.6818182f)},
        {"5VSBHigh", hw_.HW_5VSBHighLimit, 5.3f, Linear(197, 1.68f)},
        {"5VSBLow", hw_.HW_5VSBLowLimit, 4.7f, Linear(174, 1.68f)},
        {"VBatteryHigh", hw_.HW_VBatteryHighLimit, 3.5f, Linear(218, 1.0f)},
        {"VBatteryLow", hw_.HW_VBatteryLowLimit, 3.0f, Linear(187, 1.0f)},
    };
    for (const VoltLimit &l : limits) {
        float volts = l.written;
        EXPECT_EQ(l.fn('w', &volts), 1) << l.name;
    }
    for (const VoltLimit &l : limits) {
        float volts = 0;
        EXPECT_EQ(l.fn('r', &volts), 1) << l.name;
        EXPECT_EQ(volts, l.readBack) << l.name;
    }

    struct TempLimit {
        const char *name;
        int32_t(SENSOR_CALL *fn)(char, char, float *, float *);
        float written;
    };
    const TempLimit tempLimits[] = {
        {"SYSHigh", hw_.HW_SYSTempHighLimit, 62.0f}, {"SYSLow", hw_.HW_SYSTempLowLimit, 32.0f},
        {"CPUHigh", hw_.HW_CPUTempHighLimit, 72.5f}, {"CPULow", hw_.HW_CPUTempLowLimit, 42.0f},
        {"THRHigh", hw_.HW_THRTempHighLimit, 82.0f}, {"THRLow", hw_.HW_THRTempLowLimit, 52.5f},
    };
    for (const TempLimit &l : tempLimits) {
        float c = l.written, f = 0;
        EXPECT_EQ(l.fn('w', 'C', &c, &f), 1) << l.name;
    }
    for (const TempLimit &l : tempLimits) {
        float c = 0, f = 0;
        EXPECT_EQ(l.fn('r', 'C', &c, &f), 1) << l.name;
        EXPECT_EQ(c, l.written) << l.name;
    }

    int32_t rpm = 2000;
    EXPECT_EQ(hw_.HW_CPUFanSpeedLowLimit('w', &rpm), 1);  // divisor 2: 337
    rpm = 2500;
    EXPECT_EQ(hw_.HW_CHAFanSpeedLowLimit('w', &rpm), 1);  // divisor 4: 135
    rpm = 5000;
    EXPECT_EQ(hw_.HW_PWRFanSpeedLowLimit('w', &rpm), 1);  // divisor 8: 33
    EXPECT_EQ(hw_.HW_CPUFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 1350000 / (2 * (337 % 256)));
    EXPECT_EQ(hw_.HW_CHAFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 1350000 / (4 * 135));
    EXPECT_EQ(hw_.HW_PWRFanSpeedLowLimit('r', &rpm), 1);
    EXPECT_EQ(rpm, 1350000 / (8 * 33));
}

// Two processors with different core voltages and no raw override of the
// core input: the two masks read one each, and the switch stays put.
class ProcessorExportsTest : public ChannelExportsTest {
protected:
    const char *Profile() const override { return "cpu0.vcore = 1.6\ncpu1.vcore = 2.0\n"; }
};

TEST_F(ProcessorExportsTest, MasksSwitchTheCoreInputBetweenProcessors) {
    EXPECT_NEAR(hw_.HW_QueryVoltage(0x400), 2.0, 0.016);
    EXPECT_NEAR(hw_.HW_VCoreaVoltage(), 2.0, 0.016);
    EXPECT_NEAR(hw_.HW_QueryVoltage(0x200), 1.6, 0.016);
    EXPECT_NEAR(hw_.HW_VCoreaVoltage(), 1.6, 0.016);
}

}  // namespace
