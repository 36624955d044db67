// The mask queries with the processor switch and its settle time, the masks
// that answer without touching a port, function set, status and chassis.
#include <cstdint>

#include "channel_fixture.h"
#include "chip_access.h"
#include "queries.h"
#include "thermal_channels.h"
#include "voltage_channels.h"

namespace {

using channeltest::Access;
using channeltest::ChannelTest;

constexpr std::uint16_t kGpoPort = 0x400 + 0x34;  // the profile's pm.base + 0x34
constexpr std::uint32_t kSwitch = 1u << 19;

// A board whose two processors differ and whose GPO register has other bits set.
class ProcessorSwitchTest : public ChannelTest {
protected:
    ProcessorSwitchTest()
        : ChannelTest("pm.base = 0x400\ncpu0.vcore = 1.6\ncpu1.vcore = 2.0\ngpo = 0xA5A40003\n") {}

    struct Switch {
        std::uint32_t read, written;
        std::uint64_t writtenAt, coreReadAt;
    };

    // The GPO read and write of one query, and when the core input was read.
    Switch Observe() const {
        Switch s{};
        bool readSeen = false, writeSeen = false;
        std::uint8_t index = 0;
        for (const Access &a : bus.log) {
            if (a.port == kGpoPort && a.width == platform::PortWidth::Dword) {
                if (a.write) {
                    s.written = a.value;
                    s.writtenAt = a.time;
                    writeSeen = true;
                } else {
                    s.read = a.value;
                    readSeen = true;
                }
            }
            if (a.write && a.port == catalog::chip::kIndexPort) index = static_cast<std::uint8_t>(a.value);
            if (!a.write && a.port == catalog::chip::kDataPort && index == 0x20) s.coreReadAt = a.time;
        }
        EXPECT_TRUE(readSeen && writeSeen);
        return s;
    }
};

TEST_F(ProcessorSwitchTest, SecondThenFirstProcessorFlipsBit19AndSettles) {
    ASSERT_EQ(board.GeneralPurposeOutput(), 0xA5A40003u);

    const float second = chipmod::QueryVoltage(0x400);
    Switch s = Observe();
    EXPECT_EQ(s.read, 0xA5A40003u);
    EXPECT_EQ(s.written, 0xA5A40003u | kSwitch) << "the other 31 bits as read";
    EXPECT_GE(s.coreReadAt, s.writtenAt + 300) << "the input settles before the reading";
    EXPECT_NEAR(second, 2.0, 0.016);
    EXPECT_EQ(board.GeneralPurposeOutput(), 0xA5A40003u | kSwitch);

    // The bit stays where the last query left it.
    EXPECT_NEAR(chipmod::ReadVoltage(chipmod::Voltage::VCorea), 2.0, 0.016);

    bus.Clear();
    const float first = chipmod::QueryVoltage(0x200);
    s = Observe();
    EXPECT_EQ(s.read, 0xA5A40003u | kSwitch);
    EXPECT_EQ(s.written, 0xA5A40003u);
    EXPECT_GE(s.coreReadAt, s.writtenAt + 300);
    EXPECT_NEAR(first, 1.6, 0.016);
    EXPECT_EQ(board.GeneralPurposeOutput(), 0xA5A40003u);
}

TEST_F(ProcessorSwitchTest, BitNumbersOutsideTheRangeDoNothing) {
    const std::uint64_t before = board.AccessCount();
    const std::uint64_t time = clock.now;
    for (const int bit : {-1, 31, 32, 100}) chipmod::SetGeneralPurposeOutput(bit, true);
    EXPECT_EQ(board.AccessCount(), before);
    EXPECT_EQ(clock.now, time);
    chipmod::SetGeneralPurposeOutput(30, true);
    EXPECT_EQ(board.GeneralPurposeOutput(), 0xA5A40003u | (1u << 30));
    EXPECT_EQ(clock.now, time + 300);
}

TEST_F(ChannelTest, VoltageMasksReadTheirChannels) {
    struct Case {
        std::int32_t mask;
        std::uint8_t reg;
        chipmod::Voltage channel;
    };
    for (const Case &c : {Case{0x2, 0x21, chipmod::Voltage::Vinr0},
                          Case{0x4, 0x22, chipmod::Voltage::VinP3_3},
                          Case{0x8, 0x23, chipmod::Voltage::VinP5},
                          Case{0x10, 0x24, chipmod::Voltage::VinP12},
                          Case{0x20, 0x25, chipmod::Voltage::VinN12}}) {
        board.SetRegister(0, c.reg, 123);
        const std::uint64_t time = clock.now;
        EXPECT_EQ(chipmod::QueryVoltage(c.mask),
                  chipmod::VoltsFromRaw(chipmod::ChannelOf(c.channel), 123))
            << c.mask;
        EXPECT_EQ(clock.now, time) << "no settle wait for mask " << c.mask;
        board.SetRegister(0, c.reg, 0);
    }
}

TEST_F(ChannelTest, MasksOfAbsentChannelsAnswerMinusOneWithoutPortAccess) {
    for (const std::int32_t mask : {0x40, 0x80, 0x800, 0x1000, 0x2000, 0x4000, 0x8000,
                                    // outside the table
                                    0x0, 0x1, 0x100, 0x10000, 0x600, -1}) {
        const std::uint64_t before = board.AccessCount();
        EXPECT_EQ(chipmod::QueryVoltage(mask), -1.0f) << mask;
        EXPECT_EQ(board.AccessCount(), before) << mask;
    }
    for (const std::int32_t mask : {0x40, 0x0, 0x1, 0x4, 0x18, 0x80}) {
        const std::uint64_t before = board.AccessCount();
        EXPECT_EQ(chipmod::QueryFanSpeed(mask), -1) << mask;
        EXPECT_EQ(board.AccessCount(), before) << mask;
    }
    for (const std::int32_t mask : {0x10, 0x40, 0x0, 0x28}) {
        const std::uint64_t before = board.AccessCount();
        float celsius = 12.0f, fahrenheit = 34.0f;
        EXPECT_EQ(chipmod::QueryTemperature(mask, &celsius, &fahrenheit), 1) << mask;
        EXPECT_EQ(celsius, 12.0f);
        EXPECT_EQ(fahrenheit, 34.0f);
        EXPECT_EQ(board.AccessCount(), before) << mask;
    }
}

TEST_F(ChannelTest, TemperatureAndFanMasksReadTheirChannels) {
    board.SetRegister(1, 0x50, 50);
    board.SetRegister(1, 0x51, 0x80);
    board.SetRegister(2, 0x50, 37);
    board.SetRegister(2, 0x51, 0);
    float celsius = 0, fahrenheit = 0;
    EXPECT_EQ(chipmod::QueryTemperature(0x8, &celsius, &fahrenheit), 1);
    EXPECT_EQ(celsius, 50.5f);
    EXPECT_EQ(fahrenheit, 122.9f);
    EXPECT_EQ(chipmod::QueryTemperature(0x20, &celsius, &fahrenheit), 1);
    EXPECT_EQ(celsius, 37.0f);
    EXPECT_EQ(fahrenheit, 98.6f);

    board.SetRegister(0, 0x47, 0x50);  // CPU divisor 2, CHA divisor 2
    board.SetRegister(0, 0x4B, 0xC0);  // PWR divisor 8
    board.SetRegister(0, 0x28, 150);
    board.SetRegister(0, 0x29, 255);
    board.SetRegister(0, 0x2A, 10);
    EXPECT_EQ(chipmod::QueryFanSpeed(0x8), 4500);
    EXPECT_EQ(chipmod::QueryFanSpeed(0x10), -1);
    EXPECT_EQ(chipmod::QueryFanSpeed(0x20), 16875);
}

TEST_F(ChannelTest, FunctionSetStatusAndChassis) {
    std::int32_t set[4] = {0, 0, 0, 0};
    EXPECT_EQ(chipmod::QueryFunctionSet(set), 1);
    EXPECT_EQ(set[0], 61);
    EXPECT_EQ(set[1], 3);
    EXPECT_EQ(set[2], 3);
    EXPECT_EQ(set[3], 3);

    board.SetRegister(0, 0x41, 0x12);
    board.SetRegister(0, 0x42, 0x34);
    std::int32_t status = -1;
    EXPECT_EQ(chipmod::RegisterStatus(&status), 1);
    EXPECT_EQ(status, 0x1234);
    board.SetRegister(0, 0x41, 0xFF);
    board.SetRegister(0, 0x42, 0xFE);
    EXPECT_EQ(chipmod::RegisterStatus(&status), 1);
    EXPECT_EQ(status, 0xFFFE) << "bits 31..16 stay 0";

    board.SetRegister(0, 0x46, 0x05);
    bus.Clear();
    EXPECT_EQ(chipmod::ResetChassis(), 1);
    ASSERT_EQ(bus.registers.size(), 1u);
    EXPECT_EQ(bus.registers[0].bankSelect & 7, 0);
    EXPECT_EQ(bus.registers[0].index, 0x46);
    EXPECT_EQ(bus.registers[0].value, 0x85);
}

TEST_F(ChannelTest, StatusReadsInterruptStatusOneThenTwo) {
    chipmod::SelectBank(3);
    bus.Clear();
    std::int32_t status = 0;
    chipmod::RegisterStatus(&status);
    std::vector<std::uint8_t> indices;
    for (const Access &a : bus.log) {
        if (a.write && a.port == catalog::chip::kIndexPort) indices.push_back(static_cast<std::uint8_t>(a.value));
    }
    EXPECT_EQ(indices, (std::vector<std::uint8_t>{0x4E, 0x41, 0x42}));
    EXPECT_EQ(board.BankSelect() & 7, 0);
}

TEST_F(ChannelTest, NullPointersOfQueriesAreRefusedWithoutTouchingAnything) {
    const std::uint64_t before = board.AccessCount();
    float value = 5.0f;
    EXPECT_EQ(chipmod::QueryFunctionSet(nullptr), 0);
    EXPECT_EQ(chipmod::RegisterStatus(nullptr), 0);
    for (const std::int32_t mask : {0x8, 0x20, 0x10}) {
        EXPECT_EQ(chipmod::QueryTemperature(mask, nullptr, &value), 0);
        EXPECT_EQ(chipmod::QueryTemperature(mask, &value, nullptr), 0);
    }
    EXPECT_EQ(value, 5.0f);
    EXPECT_EQ(board.AccessCount(), before);
}

}  // namespace
