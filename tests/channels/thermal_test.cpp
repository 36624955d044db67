// Temperatures, temperature limits with their unit and mode letters, fan
// speeds and fan low limits over the simulated board.
#include <cstdint>
#include <limits>
#include <string>

#include "channel_fixture.h"
#include "thermal_channels.h"

namespace {

using channeltest::ChannelTest;
using chipmod::Bound;
using chipmod::Fan;
using chipmod::Sensor;

const char *Name(Sensor s) { return s == Sensor::SYS ? "SYS" : s == Sensor::CPU ? "CPU" : "THR"; }
const char *Name(Fan f) { return f == Fan::CPU ? "CPU" : f == Fan::CHA ? "CHA" : "PWR"; }

// ---- temperatures -----------------------------------------------------------------

struct TemperatureCase {
    Sensor sensor;
    int bank;
    std::uint8_t reg;
    std::uint8_t whole;
    std::uint8_t half;  // the register after (half-degree sensors only)
    float celsius;
    float fahrenheit;
};

// The chip keeps two's-complement bytes: 0x80..0xFF are below 0 degrees.
const TemperatureCase kTemperatures[] = {
    {Sensor::SYS, 0, 0x27, 45, 0, 45.0f, 113.0f},
    {Sensor::SYS, 0, 0x27, 127, 0, 127.0f, 260.6f},
    {Sensor::SYS, 0, 0x27, 200, 0, -56.0f, -68.8f},
    {Sensor::SYS, 0, 0x27, 0xFF, 0, -1.0f, 30.2f},
    {Sensor::SYS, 0, 0x27, 0x80, 0, -128.0f, -198.4f},
    {Sensor::CPU, 1, 0x50, 50, 0x80, 50.5f, 122.9f},
    {Sensor::CPU, 1, 0x50, 50, 0x01, 50.5f, 122.9f},  // any nonzero half byte
    {Sensor::CPU, 1, 0x50, 50, 0x00, 50.0f, 122.0f},
    {Sensor::CPU, 1, 0x50, 0xFF, 0x00, -1.0f, 30.2f},
    {Sensor::CPU, 1, 0x50, 0xFF, 0x80, -0.5f, 31.1f},  // the 9-bit value 0x1FF
    {Sensor::CPU, 1, 0x50, 0x80, 0x00, -128.0f, -198.4f},
    {Sensor::THR, 2, 0x50, 37, 0x80, 37.5f, 99.5f},
    {Sensor::THR, 2, 0x50, 127, 0xFF, 127.5f, 261.5f},
    {Sensor::THR, 2, 0x50, 0xF6, 0x80, -9.5f, 14.9f},
    {Sensor::THR, 2, 0x50, 0, 0x00, 0.0f, 32.0f},
};

TEST_F(ChannelTest, TemperaturesInBothUnitsWithHalfDegrees) {
    // Decoys: the banked registers of the other banks, and the register after
    // the whole-degree sensor (a fan count) must not add a half degree.
    for (int bank : {0, 1, 2}) {
        board.SetRegister(bank, 0x50, 11);
        board.SetRegister(bank, 0x51, 0);
    }
    board.SetRegister(0, 0x28, 150);
    for (const TemperatureCase &c : kTemperatures) {
        board.SetRegister(c.bank, c.reg, c.whole);
        if (c.sensor != Sensor::SYS) board.SetRegister(c.bank, c.reg + 1, c.half);
        float celsius = -1, fahrenheit = -1;
        EXPECT_EQ(chipmod::ReadTemperature(c.sensor, &celsius, &fahrenheit), 1);
        EXPECT_EQ(celsius, c.celsius) << Name(c.sensor) << " " << int(c.whole);
        EXPECT_EQ(fahrenheit, c.fahrenheit) << Name(c.sensor) << " " << int(c.whole);
        board.SetRegister(c.bank, c.reg, 11);
        if (c.sensor != Sensor::SYS) board.SetRegister(c.bank, c.reg + 1, 0);
    }
}

// ---- temperature limits -------------------------------------------------------------

struct LimitWriteCase {
    Sensor sensor;
    Bound bound;
    char unit;
    float celsius;
    float fahrenheit;
    int bank;
    std::uint8_t reg;
    std::uint8_t whole;
    int half;  // the byte written after, or -1 for the whole-degree sensor
};

const LimitWriteCase kLimitWrites[] = {
    {Sensor::CPU, Bound::High, 'F', 0.0f, 140.0f, 1, 0x55, 60, 0x00},
    {Sensor::CPU, Bound::High, 'C', 60.5f, 0.0f, 1, 0x55, 60, 0x80},
    {Sensor::CPU, Bound::High, 'C', 60.0f, 0.0f, 1, 0x55, 60, 0x00},
    {Sensor::CPU, Bound::Low, 'C', 45.5f, 0.0f, 1, 0x53, 45, 0x80},
    // 100 F is 37.78 C: the limit is taken down to the half degree.
    {Sensor::THR, Bound::High, 'F', 0.0f, 100.0f, 2, 0x55, 37, 0x80},
    {Sensor::THR, Bound::High, 'F', 0.0f, 99.0f, 2, 0x55, 37, 0x00},
    {Sensor::THR, Bound::Low, 'F', 0.0f, 99.5f, 2, 0x53, 37, 0x80},
    {Sensor::SYS, Bound::High, 'C', 70.7f, 0.0f, 0, 0x39, 70, -1},
    {Sensor::SYS, Bound::Low, 'F', 0.0f, 113.0f, 0, 0x3A, 45, -1},
    // No range check: the low 8 bits of the truncated value.
    {Sensor::CPU, Bound::High, 'C', 300.0f, 0.0f, 1, 0x55, 44, 0x00},
    {Sensor::CPU, Bound::Low, 'C', -1.0f, 0.0f, 1, 0x53, 255, 0x00},
    {Sensor::SYS, Bound::Low, 'C', 256.9f, 0.0f, 0, 0x3A, 0, -1},
    // Below 0 the pair holds the 9-bit value: -5.5 is -6 and a half, and a
    // value between half degrees is taken down to the half degree below it.
    {Sensor::CPU, Bound::High, 'C', -5.5f, 0.0f, 1, 0x55, 0xFA, 0x80},
    {Sensor::THR, Bound::Low, 'C', -0.5f, 0.0f, 2, 0x53, 0xFF, 0x80},
    {Sensor::THR, Bound::High, 'C', -5.2f, 0.0f, 2, 0x55, 0xFA, 0x80},
    {Sensor::CPU, Bound::Low, 'F', 0.0f, 14.0f, 1, 0x53, 0xF6, 0x00},  // -10 C
    {Sensor::SYS, Bound::High, 'C', -5.7f, 0.0f, 0, 0x39, 0xFB, -1},  // truncated: -5
};

TEST_F(ChannelTest, TemperatureLimitWritesStoreWholeAndHalfDegree) {
    for (const LimitWriteCase &c : kLimitWrites) {
        bus.Clear();
        float celsius = c.celsius, fahrenheit = c.fahrenheit;
        const char mode = c.sensor == Sensor::SYS ? 'w' : 'x';  // CPU/THR: any letter but 'r'
        EXPECT_EQ(chipmod::TemperatureLimit(c.sensor, c.bound, mode, c.unit, &celsius, &fahrenheit),
                  1)
            << Name(c.sensor) << " " << c.unit;
        EXPECT_EQ(celsius, c.celsius) << "a write leaves both floats";
        EXPECT_EQ(fahrenheit, c.fahrenheit);
        const std::size_t writes = c.half < 0 ? 1u : 2u;
        ASSERT_EQ(bus.registers.size(), writes) << Name(c.sensor) << " " << c.celsius;
        EXPECT_EQ(bus.registers[0].bankSelect & 7, c.bank);
        EXPECT_EQ(bus.registers[0].index, c.reg);
        EXPECT_EQ(bus.registers[0].value, c.whole) << Name(c.sensor) << " " << c.celsius << "C "
                                                    << c.fahrenheit << "F";
        if (c.half >= 0) {
            EXPECT_EQ(bus.registers[1].index, c.reg + 1);
            EXPECT_EQ(bus.registers[1].value, c.half) << Name(c.sensor) << " " << c.fahrenheit;
        }
    }
}

struct LimitRegisters {
    Sensor sensor;
    Bound bound;
    int bank;
    std::uint8_t reg;
};

const LimitRegisters kSixLimits[] = {
    {Sensor::SYS, Bound::High, 0, 0x39}, {Sensor::SYS, Bound::Low, 0, 0x3A},
    {Sensor::CPU, Bound::High, 1, 0x55}, {Sensor::CPU, Bound::Low, 1, 0x53},
    {Sensor::THR, Bound::High, 2, 0x55}, {Sensor::THR, Bound::Low, 2, 0x53},
};

TEST_F(ChannelTest, TemperatureLimitWriteWithAnotherUnitWritesNothing) {
    for (const LimitRegisters &l : kSixLimits) {
        for (const char unit : {'c', 'f', 'K', 'r', '\0'}) {
            bus.Clear();
            float celsius = 50.0f, fahrenheit = 122.0f;
            EXPECT_EQ(chipmod::TemperatureLimit(l.sensor, l.bound, 'w', unit, &celsius, &fahrenheit),
                      0)
                << Name(l.sensor) << " unit " << int(unit);
            EXPECT_TRUE(bus.registers.empty()) << Name(l.sensor) << " unit " << int(unit);
            EXPECT_EQ(celsius, 50.0f);
            EXPECT_EQ(fahrenheit, 122.0f);
        }
    }
}

TEST_F(ChannelTest, TemperatureLimitReadFillsBothWhateverTheUnit) {
    for (const LimitRegisters &l : kSixLimits) {
        board.SetRegister(l.bank, l.reg, 60);
        if (l.sensor != Sensor::SYS) board.SetRegister(l.bank, l.reg + 1, 0x80);
        const float expectedC = l.sensor == Sensor::SYS ? 60.0f : 60.5f;
        const float expectedF = l.sensor == Sensor::SYS ? 140.0f : 140.9f;
        for (const char unit : {'C', 'F', 'x', '\0'}) {
            bus.Clear();
            float celsius = 0, fahrenheit = 0;
            EXPECT_EQ(chipmod::TemperatureLimit(l.sensor, l.bound, 'r', unit, &celsius, &fahrenheit),
                      1);
            EXPECT_EQ(celsius, expectedC) << Name(l.sensor) << " unit " << int(unit);
            EXPECT_EQ(fahrenheit, expectedF) << Name(l.sensor) << " unit " << int(unit);
            EXPECT_TRUE(bus.registers.empty()) << "a read writes no register";
        }
    }
}

TEST_F(ChannelTest, SystemLimitRefusesModeLettersOtherThanReadAndWrite) {
    board.SetRegister(0, 0x39, 60);
    for (const char mode : {'x', 'W', 'R', '\0'}) {
        const std::uint64_t before = board.AccessCount();
        float celsius = 80.0f, fahrenheit = 176.0f;
        EXPECT_EQ(chipmod::TemperatureLimit(Sensor::SYS, Bound::High, mode, 'C', &celsius,
                                            &fahrenheit),
                  0)
            << "mode " << int(mode);
        EXPECT_EQ(board.AccessCount(), before) << "mode " << int(mode);
        EXPECT_EQ(celsius, 80.0f);
        EXPECT_EQ(fahrenheit, 176.0f);
    }
    EXPECT_EQ(board.Register(0, 0x39), 60);
}

TEST_F(ChannelTest, NullTemperaturePointersAreRefusedWithoutTouchingThePorts) {
    const std::uint64_t before = board.AccessCount();
    float value = 1.0f;
    for (const Sensor s : {Sensor::SYS, Sensor::CPU, Sensor::THR}) {
        EXPECT_EQ(chipmod::ReadTemperature(s, nullptr, &value), 0);
        EXPECT_EQ(chipmod::ReadTemperature(s, &value, nullptr), 0);
        for (const char mode : {'r', 'w'}) {
            EXPECT_EQ(chipmod::TemperatureLimit(s, Bound::High, mode, 'C', nullptr, &value), 0);
            EXPECT_EQ(chipmod::TemperatureLimit(s, Bound::Low, mode, 'C', &value, nullptr), 0);
        }
    }
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(board.AccessCount(), before);
}

// ---- fans ------------------------------------------------------------------------------

struct FanCase {
    Fan fan;
    std::uint8_t count;
    std::uint8_t divisorRegister;  // 0x47 for CPU and CHA, 0x4B for PWR
    std::int32_t rpm;
};

const FanCase kFans[] = {
    {Fan::CPU, 150, 0x50, 4500},   // bits 5..4 = 01: divisor 2
    {Fan::CHA, 100, 0x80, 3375},   // bits 7..6 = 10: divisor 4
    {Fan::PWR, 135, 0x40, 5000},   // 0x4B bits 7..6 = 01: divisor 2
    {Fan::PWR, 1, 0xC0, 168750},   // divisor 8
    {Fan::CHA, 10, 0x30, 135000},  // CHA bits 00 in a nonzero register: divisor 1
    {Fan::CPU, 255, 0x00, -1},     // 255 wins over a zero divisor register
    {Fan::CHA, 255, 0xF0, -1},
    {Fan::CPU, 0, 0x50, 0},
    {Fan::CPU, 10, 0x00, 0},       // the whole divisor register reads 0
};

std::uint8_t CountRegister(Fan f) { return f == Fan::CPU ? 0x28 : f == Fan::CHA ? 0x29 : 0x2A; }
std::uint8_t LimitRegister(Fan f) { return f == Fan::CPU ? 0x3B : f == Fan::CHA ? 0x3C : 0x3D; }
std::uint8_t DivisorRegister(Fan f) { return f == Fan::PWR ? 0x4B : 0x47; }

TEST_F(ChannelTest, FanSpeedsFromCountAndDivisorBits) {
    for (const FanCase &c : kFans) {
        board.SetRegister(0, CountRegister(c.fan), c.count);
        board.SetRegister(0, DivisorRegister(c.fan), c.divisorRegister);
        EXPECT_EQ(chipmod::ReadFanSpeed(c.fan), c.rpm)
            << Name(c.fan) << " count " << int(c.count) << " divisor register "
            << int(c.divisorRegister);
        EXPECT_EQ(board.BankSelect() & 7, 0);
    }
}

struct FanLimitWriteCase {
    Fan fan;
    std::uint8_t divisorRegister;
    std::int32_t rpm;
    std::uint8_t stored;
};

const FanLimitWriteCase kFanLimitWrites[] = {
    {Fan::CPU, 0x50, 3000, 225},
    {Fan::CHA, 0x10, 2000, 163},  // 675 modulo 256
    {Fan::PWR, 0xC0, 5000, 33},
    {Fan::CPU, 0x30, std::numeric_limits<std::int32_t>::max(), 0},  // divisor 8, no overflow
};

TEST_F(ChannelTest, FanLimitWritesStoreTheCountsLowByte) {
    for (const FanLimitWriteCase &c : kFanLimitWrites) {
        board.SetRegister(0, DivisorRegister(c.fan), c.divisorRegister);
        for (const char mode : {'w', 'x'}) {
            bus.Clear();
            std::int32_t rpm = c.rpm;
            EXPECT_EQ(chipmod::FanLowLimit(c.fan, mode, &rpm), 1);
            EXPECT_EQ(rpm, c.rpm);
            ASSERT_EQ(bus.registers.size(), 1u) << Name(c.fan);
            EXPECT_EQ(bus.registers[0].bankSelect & 7, 0);
            EXPECT_EQ(bus.registers[0].index, LimitRegister(c.fan));
            EXPECT_EQ(bus.registers[0].value, c.stored) << Name(c.fan) << " " << c.rpm;
        }
    }
}

TEST_F(ChannelTest, FanLimitWriteOfNoSpeedIsRefused) {
    for (const Fan f : {Fan::CPU, Fan::CHA, Fan::PWR}) {
        board.SetRegister(0, LimitRegister(f), 77);
        for (const std::int32_t speed : {0, -5, std::numeric_limits<std::int32_t>::min()}) {
            bus.Clear();
            std::int32_t rpm = speed;
            EXPECT_EQ(chipmod::FanLowLimit(f, 'w', &rpm), 0) << Name(f) << " " << speed;
            EXPECT_TRUE(bus.registers.empty());
            EXPECT_EQ(rpm, speed);
        }
        EXPECT_EQ(board.Register(0, LimitRegister(f)), 77);
    }
}

struct FanLimitReadCase {
    Fan fan;
    std::uint8_t divisorRegister;
    std::uint8_t limit;
    std::int32_t result;
    std::int32_t rpm;  // the caller's value afterwards (it starts as 1234)
};

const FanLimitReadCase kFanLimitReads[] = {
    {Fan::PWR, 0x01, 255, 1, 5294},  // 255 is converted like any count
    {Fan::CPU, 0x50, 150, 1, 4500},
    {Fan::CHA, 0x80, 100, 1, 3375},
    // No speed: the processor fan's variant clears the caller's value first.
    {Fan::CPU, 0x50, 0, 0, 0},
    {Fan::CPU, 0x00, 100, 0, 0},
    {Fan::CHA, 0x80, 0, 0, 1234},
    {Fan::PWR, 0x00, 100, 0, 1234},
};

TEST_F(ChannelTest, FanLimitReads) {
    for (const FanLimitReadCase &c : kFanLimitReads) {
        board.SetRegister(0, DivisorRegister(c.fan), c.divisorRegister);
        board.SetRegister(0, LimitRegister(c.fan), c.limit);
        std::int32_t rpm = 1234;
        EXPECT_EQ(chipmod::FanLowLimit(c.fan, 'r', &rpm), c.result) << Name(c.fan);
        EXPECT_EQ(rpm, c.rpm) << Name(c.fan) << " limit " << int(c.limit);
    }
}

TEST_F(ChannelTest, NullFanLimitPointerIsRefusedWithoutTouchingThePorts) {
    const std::uint64_t before = board.AccessCount();
    for (const Fan f : {Fan::CPU, Fan::CHA, Fan::PWR}) {
        EXPECT_EQ(chipmod::FanLowLimit(f, 'r', nullptr), 0);
        EXPECT_EQ(chipmod::FanLowLimit(f, 'w', nullptr), 0);
    }
    EXPECT_EQ(board.AccessCount(), before);
}

}  // namespace
