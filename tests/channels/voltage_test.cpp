// Voltage readings and limits over the simulated board: exact results of
// the conversion for raw register values, the bytes limit writes store.
#include <cmath>
#include <cstdint>
#include <limits>

#include "channel_fixture.h"
#include "voltage_channels.h"

namespace {

using channeltest::ChannelTest;
using chipmod::Voltage;

std::string Describe(Voltage v) { return "channel " + std::to_string(static_cast<int>(v)); }

// ---- readings -----------------------------------------------------------------

struct ReadingCase {
    Voltage channel;
    int bank;
    std::uint8_t reg;
    std::uint8_t raw;
    float volts;  // the exact single-precision result
    double about; // the value as a person would quote it
};

// Exact results of the double-precision evaluation in the order written,
// narrowed to float. The +5 V row with raw 3 and the standby row with raw 1
// differ in the last bit from a single-precision 1.68 factor, so they pin
// the order and precision of the arithmetic.
const ReadingCase kReadings[] = {
    {Voltage::VCorea, 0, 0x20, 112, 1.79200006f, 1.792},
    {Voltage::Vinr0, 0, 0x21, 94, 1.50399995f, 1.504},
    {Voltage::VinP3_3, 0, 0x22, 206, 3.296f, 3.296},
    {Voltage::VinP5, 0, 0x23, 186, 4.99968004f, 4.99968},
    {Voltage::VinP5, 0, 0x23, 3, 0.0806400031f, 0.08064},
    {Voltage::VinP12, 0, 0x24, 188, 12.0319996f, 12.032},
    {Voltage::VinN12, 0, 0x25, 119, -12.0357246f, -12.036},
    {Voltage::VinN12, 0, 0x25, 0, -29.5890388f, -29.589},
    {Voltage::VinN12, 0, 0x25, 255, 8.02520561f, 8.025},
    {Voltage::VinN5, 0, 0x26, 54, -4.9988575f, -4.999},
    {Voltage::VinN5, 0, 0x26, 0, -7.71428585f, -7.714},
    {Voltage::V5VSB, 5, 0x50, 186, 4.99968004f, 4.99968},
    {Voltage::V5VSB, 5, 0x50, 1, 0.0268799998f, 0.02688},
    {Voltage::VBattery, 5, 0x51, 200, 3.20000005f, 3.2},
};

TEST_F(ChannelTest, ReadingsConvertRawValuesExactly) {
    // Decoys in the other banks' copies of the banked registers.
    for (int bank : {0, 1, 2}) {
        board.SetRegister(bank, 0x50, 7);
        board.SetRegister(bank, 0x51, 7);
    }
    for (const ReadingCase &c : kReadings) {
        board.SetRegister(c.bank, c.reg, c.raw);
        const float volts = chipmod::ReadVoltage(c.channel);
        EXPECT_EQ(volts, c.volts) << Describe(c.channel) << " raw " << int(c.raw);
        EXPECT_NEAR(volts, c.about, 0.0005) << Describe(c.channel) << " raw " << int(c.raw);
        EXPECT_EQ(board.BankSelect() & 7, c.bank) << Describe(c.channel);
    }
}

TEST_F(ChannelTest, ReadingSelectsItsBankEveryTime) {
    board.SetRegister(5, 0x51, 200);  // battery
    board.SetRegister(0, 0x20, 112);
    EXPECT_EQ(chipmod::ReadVoltage(Voltage::VBattery), 3.20000005f);
    EXPECT_EQ(chipmod::ReadVoltage(Voltage::VCorea), 1.79200006f);
    EXPECT_EQ(board.BankSelect() & 7, 0);
    EXPECT_EQ(chipmod::ReadVoltage(Voltage::VBattery), 3.20000005f);
}

// ---- limits ---------------------------------------------------------------------

struct LimitCase {
    Voltage channel;
    int bank;
    std::uint8_t reg;
    float written;
    std::uint8_t stored;
    float readBack;  // the stored byte read back through the limit's own formula
};

const LimitCase kLimits[] = {
    // 2.8 / 0.016 is a hair below 175 in double; narrowed first it is 175.
    {Voltage::VCoreaHigh, 0, 0x2B, 2.8f, 175, 2.8f},
    // 281.25 truncated is 281, stored modulo 256.
    {Voltage::VCoreaLow, 0, 0x2C, 4.5f, 25, 0.4f},
    {Voltage::Vinr0High, 0, 0x2D, 1.6f, 100, 1.6f},
    {Voltage::Vinr0Low, 0, 0x2E, 1.4f, 87, 1.392f},
    {Voltage::VinP3_3High, 0, 0x2F, 3.3f, 206, 3.296f},
    // -62.5 truncates toward zero to -62: low byte 194.
    {Voltage::VinP3_3Low, 0, 0x30, -1.0f, 194, 3.104f},
    {Voltage::VinP5High, 0, 0x31, 5.25f, 195, 5.2416f},
    {Voltage::VinP5Low, 0, 0x32, 4.75f, 176, 4.73088f},
    {Voltage::VinP12High, 0, 0x33, 12.6f, 207, 12.5856f},
    {Voltage::VinP12Low, 0, 0x34, 11.4f, 187, 11.3696f},
    {Voltage::VinN12High, 0, 0x35, -11.0f, 47, -11.0468588f},
    {Voltage::VinN12Low, 0, 0x36, -12.0f, 35, -12.0342875f},
    {Voltage::VinN5High, 0, 0x37, -4.5f, 63, -4.54628563f},
    {Voltage::VinN5Low, 0, 0x38, -5.0f, 53, -5.04914284f},
    {Voltage::V5VSBHigh, 5, 0x54, 5.25f, 195, 5.2416f},
    {Voltage::V5VSBLow, 5, 0x55, 4.75f, 176, 4.73088f},
    {Voltage::VBatteryHigh, 5, 0x56, 3.3f, 206, 3.296f},
    {Voltage::VBatteryLow, 5, 0x57, 3.0f, 187, 2.99200010f},
};

TEST_F(ChannelTest, LimitWritesStoreTheTruncatedLowByteInTheirOwnRegister) {
    for (const LimitCase &c : kLimits) {
        bus.Clear();
        float value = c.written;
        EXPECT_EQ(chipmod::VoltageLimit(c.channel, 'w', &value), 1) << Describe(c.channel);
        EXPECT_EQ(value, c.written) << "a write leaves the caller's value";
        ASSERT_EQ(bus.registers.size(), 1u) << Describe(c.channel);
        EXPECT_EQ(bus.registers[0].index, c.reg) << Describe(c.channel);
        EXPECT_EQ(bus.registers[0].bankSelect & 7, c.bank) << Describe(c.channel);
        EXPECT_EQ(bus.registers[0].value, c.stored) << Describe(c.channel);
        EXPECT_EQ(board.Register(c.bank, c.reg), c.stored) << Describe(c.channel);
    }
}

TEST_F(ChannelTest, LimitReadsConvertTheirRegister) {
    for (const LimitCase &c : kLimits) {
        board.SetRegister(c.bank, c.reg, c.stored);
        float value = 99.0f;
        EXPECT_EQ(chipmod::VoltageLimit(c.channel, 'r', &value), 1) << Describe(c.channel);
        EXPECT_FLOAT_EQ(value, c.readBack) << Describe(c.channel);
    }
    // Exact where the quotient is exact.
    board.SetRegister(0, 0x2F, 206);
    float value = 0;
    chipmod::VoltageLimit(Voltage::VinP3_3High, 'r', &value);
    EXPECT_EQ(value, 3.296f);
}

TEST_F(ChannelTest, PlusAndMinusTwelveVoltLimitsKeepConstantsOfTheirOwn) {
    board.SetRegister(0, 0x25, 35);  // -12 V reading
    board.SetRegister(0, 0x36, 35);  // -12 V low limit
    float limit = 0;
    chipmod::VoltageLimit(Voltage::VinN12Low, 'r', &limit);
    EXPECT_NEAR(limit, -12.034, 0.0005);
    EXPECT_NEAR(chipmod::ReadVoltage(Voltage::VinN12), -24.426, 0.0005);

    board.SetRegister(0, 0x24, 207);  // +12 V reading: scale 4
    board.SetRegister(0, 0x33, 207);  // +12 V high limit: scale 3.8
    chipmod::VoltageLimit(Voltage::VinP12High, 'r', &limit);
    EXPECT_FLOAT_EQ(limit, 12.5856f);
    EXPECT_FLOAT_EQ(chipmod::ReadVoltage(Voltage::VinP12), 13.248f);
}

TEST_F(ChannelTest, EveryModeLetterButLowerCaseRWrites) {
    for (const char mode : {'w', 'W', 'R', 'x', '\0', ' '}) {
        board.SetRegister(0, 0x2F, 0);
        float value = 3.3f;
        EXPECT_EQ(chipmod::VoltageLimit(Voltage::VinP3_3High, mode, &value), 1);
        EXPECT_EQ(board.Register(0, 0x2F), 206) << "mode " << int(mode);
        EXPECT_EQ(value, 3.3f);
    }
}

TEST_F(ChannelTest, ValuesFarOutOfRangeStoreTheirLowByteWithoutFault) {
    struct Case {
        float volts;
        std::uint8_t stored;
    };
    // 1e6 V gives 62500000 steps (low byte 0xA0); the infinite and undefined
    // values have no integer and store 0.
    for (const Case &c : {Case{1.0e6f, 0xA0}, Case{-1.0e6f, 0x60},
                          Case{std::numeric_limits<float>::infinity(), 0},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0},
                          Case{4.096f, 0}, Case{4.08f, 255}}) {
        float value = c.volts;
        EXPECT_EQ(chipmod::VoltageLimit(Voltage::VCoreaHigh, 'w', &value), 1);
        EXPECT_EQ(board.Register(0, 0x2B), c.stored) << c.volts;
    }
}

TEST_F(ChannelTest, NullLimitPointerIsRefusedWithoutTouchingThePorts) {
    const std::uint64_t before = board.AccessCount();
    for (const char mode : {'r', 'w'}) {
        EXPECT_EQ(chipmod::VoltageLimit(Voltage::VinN12Low, mode, nullptr), 0);
    }
    EXPECT_EQ(board.AccessCount(), before);
}

}  // namespace
