// Kernel readings to board registers where the fixture trees do not reach:
// negative and out-of-range values, the W83782D's extended fan divisors,
// the kernel's -1 for a count of 0, and inputs no sensor feeds.
#include <gtest/gtest.h>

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

std::size_t Index(const char *key) { return *sim::BoardInputIndex(key); }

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

}  // namespace
