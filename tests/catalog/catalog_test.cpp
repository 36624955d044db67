// The catalog against what it must agree with: the monitor program's mask
// tables and warning slots (its core keeps them by channel index), the
// kernel driver's names of the chip's inputs, and the register map's
// chassis bit.
#include <gtest/gtest.h>

#include <string>

#include "catalog/chip_registers.h"
#include "catalog/inputs.h"
#include "startup.h"
#include "warning_list.h"

namespace {

using catalog::Input;
using catalog::Kind;

const catalog::InputRow &PanelRow(Kind kind, int channel) {
    const auto input = catalog::InputOfPanelRow(kind, channel);
    EXPECT_TRUE(input.has_value()) << "kind " << int(kind) << " channel " << channel;
    return catalog::Of(input.value_or(Input::Chassis));
}

TEST(Catalog, PanelRowsReadTheProgramsMasksAndRaiseItsSlots) {
    for (int channel = 0; channel < 7; ++channel) {
        const catalog::InputRow &row = PanelRow(Kind::Voltage, channel);
        EXPECT_EQ(row.mask, corvmon::VoltMask[static_cast<std::size_t>(channel)]) << row.key;
        EXPECT_EQ(row.panel->slot, corvmon::VoltSlot(channel)) << row.key;
    }
    for (int channel = 0; channel < 2; ++channel) {
        const catalog::InputRow &temperature = PanelRow(Kind::Temperature, channel);
        EXPECT_EQ(temperature.mask, corvmon::TempMask[static_cast<std::size_t>(channel)]);
        EXPECT_EQ(temperature.panel->slot, corvmon::TempSlot(channel));
        const catalog::InputRow &fan = PanelRow(Kind::Fan, channel);
        EXPECT_EQ(fan.mask, corvmon::FanMask[static_cast<std::size_t>(channel)]);
        EXPECT_EQ(fan.panel->slot, corvmon::FanLowSlot(channel));
        EXPECT_EQ(fan.panel->idleSlot, corvmon::FanOffSlot(channel));
        // A processor's row is that processor's temperature and fan.
        EXPECT_EQ(temperature.processor, channel);
        EXPECT_EQ(fan.processor, channel);
    }
    EXPECT_FALSE(catalog::InputOfPanelRow(Kind::Temperature, 2)) << "a hidden row";
    EXPECT_TRUE(catalog::PanelPlaceOf(Kind::Fan, 3)->hidden);
    EXPECT_FALSE(catalog::PanelPlaceOf(Kind::Fan, 4));
}

// The kernel's w83781d driver numbers in0..in8, temp1..temp3, fan1..fan3
// by the chip's inputs, which the register map indexes from 0.
TEST(Catalog, KernelFeaturesNameTheChipInputsTheInputsAreWiredTo) {
    for (const catalog::InputRow &row : catalog::kInputs) {
        std::string expected;
        switch (row.kind) {
        case Kind::Voltage: expected = "in" + std::to_string(row.chipInput); break;
        case Kind::Temperature: expected = "temp" + std::to_string(row.chipInput + 1); break;
        case Kind::Fan: expected = "fan" + std::to_string(row.chipInput + 1); break;
        case Kind::Intrusion: continue;
        }
        ASSERT_NE(row.hwmonFeature, nullptr) << row.key;
        EXPECT_EQ(row.hwmonFeature, expected) << row.key;
    }
    // The chassis latch: bit 12 of the alarm word, bit 4 of interrupt status 2.
    const catalog::InputRow &chassis = catalog::Of(Input::Chassis);
    EXPECT_EQ(chassis.hwmonFeature, nullptr);
    EXPECT_EQ(1 << catalog::StatusWordBit(chassis.alarmBit), catalog::chip::kChassisIntrusionStatus);
}

}  // namespace
