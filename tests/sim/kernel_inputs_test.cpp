// Kernel readings to board registers where the fixture trees do not reach:
// negative and out-of-range values, the W83782D's extended fan divisors,
// the kernel's -1 for a count of 0, and inputs no sensor feeds.
#include <gtest/gtest.h>

#include <limits>

#include "sim/board.h"
#include "sim/kernel_inputs.h"

namespace {

sim::SensorReading Pin(double value) {
    sim::SensorReading r;
    r.connected = true;
    r.pinVolts = true;
    r.value = value;
    return r;
}

std::size_t Index(const char *key) { return catalog::IndexOf(*catalog::InputOfKey(key)); }

TEST(KernelInputs, ChipModeEdgesLandAsTheChipHoldsThem) {
    sim::KernelReadings k;
    k.chip = sim::FindFamilyChip("w83782d");
    ASSERT_NE(k.chip, nullptr);
    k.inputs[Index("p3_3")] = Pin(4.2);          // above the converter's range
    k.inputs[Index("temp.sys")] = Pin(-12.0);    // whole degrees, two's complement
    k.inputs[Index("temp.cpu")] = Pin(-0.5);     // half degrees below zero
    k.inputs[Index("fan.cpu")] = Pin(-1);        // the kernel's count of 0
    k.inputs[Index("fan.cpu")].divisor = 16;     // extended divisor bit in 0x5D
    k.inputs[Index("fan.cha")] = Pin(2109);      // 1350000 / (80 * 8)
    k.inputs[Index("fan.cha")].divisor = 8;
    const sim::Board board(sim::BoardFromKernel(sim::DefaultProfile(), k));
    EXPECT_EQ(board.Register(0, 0x22), 255);
    EXPECT_EQ(board.Register(0, 0x27), 0xF4);
    EXPECT_EQ(board.Register(1, 0x50), 0xFF);
    EXPECT_EQ(board.Register(1, 0x51), 0x80);
    EXPECT_EQ(board.Register(0, 0x28), 0);
    EXPECT_EQ(board.Register(0, 0x29), 80);
    EXPECT_EQ(board.Register(0, 0x47), 0xC0);  // fan 1: 16 = 0b100, fan 2: 8 = 0b11
    EXPECT_EQ(board.Register(0, 0x5D), 0x20);
    // No sensor: pins at 0 V (the -12 V input too), a fan without pulses.
    EXPECT_EQ(board.Register(0, 0x25), 0);
    EXPECT_EQ(board.Register(0, 0x2A), 255);
    EXPECT_EQ(board.Register(0, 0x58), 0x30);
}

TEST(KernelInputs, PhysicalValuesGoThroughTheBoardsFormulas) {
    sim::KernelReadings k;  // no chip of the family
    sim::SensorReading n12;
    n12.connected = true;
    n12.value = -12.0;
    n12.high = -10.8;
    k.inputs[Index("n12")] = n12;
    sim::SensorReading cpu1 = n12;
    cpu1.value = 1.2;
    cpu1.high.reset();
    k.inputs[Index("cpu1.vcore")] = cpu1;
    const sim::Board board(sim::BoardFromKernel(sim::DefaultProfile(), k));
    EXPECT_EQ(board.Register(0, 0x25), 119);
    EXPECT_EQ(board.Register(0, 0x35), 50);
    EXPECT_EQ(board.Register(0, 0x20), 0) << "processor 0 selected: no sensor, 0 V";
    EXPECT_EQ(board.Register(0, 0x26), 0) << "the -5 V input without a sensor reads 0";
}

// What the kernel source takes as a reading and what it refuses as a
// failed one: NaN, infinities, magnitudes no sensor shows, speeds below 0
// (but the family's own -1 for a count of 0, read register for register).
TEST(KernelInputs, ImpossibleReadingsAreRefused) {
    using sim::InputKind;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        InputKind kind;
        double value;
        bool family;
        bool possible;
    } cases[] = {
        {InputKind::Voltage, 2.0, true, true},          {InputKind::Voltage, -12.1, false, true},
        {InputKind::Voltage, 230.0, false, true},       {InputKind::Voltage, 1e305, true, false},
        {InputKind::Voltage, -1e308, false, false},     {InputKind::Voltage, kNaN, true, false},
        {InputKind::Voltage, kInf, false, false},       {InputKind::Temperature, -1.0, true, true},
        {InputKind::Temperature, -128.0, true, true},   {InputKind::Temperature, -273.0, false, true},
        {InputKind::Temperature, -273.15, false, false}, {InputKind::Temperature, -300.0, false, false},
        {InputKind::Temperature, 1000.0, false, true},  {InputKind::Temperature, 65261.85, false, false},
        {InputKind::Temperature, kNaN, true, false},    {InputKind::Temperature, -kInf, true, false},
        {InputKind::Fan, 0.0, true, true},              {InputKind::Fan, 4500.0, false, true},
        {InputKind::Fan, 1350000.0, true, true},        {InputKind::Fan, 1350001.0, true, false},
        {InputKind::Fan, 1e12, false, false},           {InputKind::Fan, -1.0, true, true},
        {InputKind::Fan, -1.0, false, false},           {InputKind::Fan, -500.0, true, false},
        {InputKind::Fan, kNaN, true, false},            {InputKind::Intrusion, 1.0, false, true},
        {InputKind::Intrusion, kNaN, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sim::PossibleReading(c.kind, c.value, c.family), c.possible)
            << "kind " << int(c.kind) << " value " << c.value << (c.family ? " (family)" : "");
    }
    for (const double divisor : {1.0, 2.0, 8.0, 128.0}) EXPECT_TRUE(sim::PossibleDivisor(divisor));
    for (const double divisor : {0.0, -2.0, 256.0, kNaN, kInf}) EXPECT_FALSE(sim::PossibleDivisor(divisor));
}

}  // namespace
