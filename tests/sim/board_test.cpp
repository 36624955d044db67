// The simulated board through its ports, as the chip module sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/board.h"

namespace {

using platform::PortWidth;

sim::Profile FromText(const std::string &text) {
    auto profile = sim::ParseProfile(text, "test.profile");
    EXPECT_TRUE(profile.ok()) << (profile.ok() ? "" : profile.error());
    return profile.value_or(sim::Profile{});
}

std::uint32_t ConfigAddress(int device, int function, int reg) {
    return 0x80000000u | (static_cast<std::uint32_t>(device) << 11) |
           (static_cast<std::uint32_t>(function) << 8) | static_cast<std::uint32_t>(reg & 0xFC);
}

std::uint32_t ConfigRead(sim::Board &board, int device, int function, int reg,
                         PortWidth width = PortWidth::Dword) {
    board.Out(0xCF8, PortWidth::Dword, ConfigAddress(device, function, reg));
    return board.In(0xCFC, width);
}

std::uint8_t ChipRead(sim::Board &board, std::uint8_t index) {
    board.Out(0x295, PortWidth::Byte, index);
    return static_cast<std::uint8_t>(board.In(0x296, PortWidth::Byte));
}

void ChipWrite(sim::Board &board, std::uint8_t index, std::uint8_t value) {
    board.Out(0x295, PortWidth::Byte, index);
    board.Out(0x296, PortWidth::Byte, value);
}

void SelectBank(sim::Board &board, std::uint8_t bank) {
    const std::uint8_t v = ChipRead(board, 0x4E);
    board.Out(0x296, PortWidth::Byte, static_cast<std::uint8_t>((v & 0xF8) | bank));
}

// ---- PCI configuration mechanism 1 -----------------------------------------

TEST(SimPci, AddressLatchIsSetOnlyByDwordWrite) {
    sim::Board board(sim::DefaultProfile());
    board.Out(0xCF8, PortWidth::Dword, ConfigAddress(7, 0, 0));
    EXPECT_EQ(board.In(0xCF8, PortWidth::Dword), ConfigAddress(7, 0, 0));
    // Byte and word writes to the address port leave the latch alone.
    board.Out(0xCF8, PortWidth::Byte, 0x00);
    board.Out(0xCF8, PortWidth::Word, 0x0000);
    board.Out(0xCFA, PortWidth::Word, 0x0000);
    EXPECT_EQ(board.In(0xCF8, PortWidth::Dword), ConfigAddress(7, 0, 0));
    EXPECT_EQ(board.In(0xCFC, PortWidth::Dword), 0x71108086u);
}

TEST(SimPci, DataPortReadsByOffsetWithinTheDword) {
    sim::Board board(sim::DefaultProfile());
    board.Out(0xCF8, PortWidth::Dword, ConfigAddress(7, 0, 0));
    EXPECT_EQ(board.In(0xCFC, PortWidth::Byte), 0x86u);
    EXPECT_EQ(board.In(0xCFD, PortWidth::Byte), 0x80u);
    EXPECT_EQ(board.In(0xCFE, PortWidth::Byte), 0x10u);
    EXPECT_EQ(board.In(0xCFF, PortWidth::Byte), 0x71u);
    EXPECT_EQ(board.In(0xCFC, PortWidth::Word), 0x8086u);
    EXPECT_EQ(board.In(0xCFE, PortWidth::Word), 0x7110u);
}

TEST(SimPci, WithoutTheEnableBitNothingAnswers) {
    sim::Board board(sim::DefaultProfile());
    board.Out(0xCF8, PortWidth::Dword, ConfigAddress(7, 0, 0) & 0x7FFFFFFFu);
    EXPECT_EQ(board.In(0xCFC, PortWidth::Dword), 0xFFFFFFFFu);
    board.Out(0xCF8, PortWidth::Dword, ConfigAddress(7, 0, 0) | (1u << 16));  // bus 1
    EXPECT_EQ(board.In(0xCFC, PortWidth::Dword), 0xFFFFFFFFu);
}

struct BridgeCase {
    const char *profile;
    int device;
    std::uint32_t id;
    int smbusRegister;
    int otherRegister;  // the SMBus register the bridge does not use
};

TEST(SimPci, BridgesReportTheirIdentityAndBases) {
    const BridgeCase cases[] = {
        {"bridge = piix4\nsmbus.base = 0x5000\npm.base = 0x4000\n", 7, 0x71108086u, 0x90, 0x80},
        {"bridge = via596\nbridge.revision = 0x0F\nsmbus.base = 0x5000\npm.base = 0x4000\n", 7,
         0x05961106u, 0x80, 0x90},
        {"bridge = via596\nbridge.revision = 0x10\nsmbus.base = 0x5000\npm.base = 0x4000\n", 7,
         0x05961106u, 0x90, 0x80},
        {"bridge = piix4\nbridge.device = 4\nsmbus.base = 0x5000\npm.base = 0x4000\n", 4,
         0x71108086u, 0x90, 0x80},
    };
    for (const BridgeCase &c : cases) {
        SCOPED_TRACE(c.profile);
        sim::Board board(FromText(c.profile));
        for (int device = 0; device < 32; ++device) {
            const std::uint32_t id = ConfigRead(board, device, 0, 0);
            EXPECT_EQ(id, device == c.device ? c.id : 0xFFFFFFFFu) << "device " << device;
        }
        EXPECT_EQ(ConfigRead(board, c.device, 3, c.smbusRegister, PortWidth::Word), 0x5001u);
        EXPECT_EQ(ConfigRead(board, c.device, 3, c.otherRegister, PortWidth::Word), 0u);
        // The power-management base always answers at device 7, function 3.
        EXPECT_EQ(ConfigRead(board, 7, 3, 0x40, PortWidth::Word), 0x4001u);
    }
}

TEST(SimPci, ViaRevisionIsFunctionThreeRegister8) {
    sim::Board board(FromText("bridge = via596\nbridge.revision = 0x0F\n"));
    EXPECT_EQ(ConfigRead(board, 7, 3, 0x08, PortWidth::Byte), 0x0Fu);
}

TEST(SimPci, NoBridgeMeansNothingOnTheBus) {
    sim::Board board(FromText("bridge = none\n"));
    for (int device = 0; device < 32; ++device) {
        EXPECT_EQ(ConfigRead(board, device, 0, 0), 0xFFFFFFFFu);
    }
    EXPECT_EQ(ConfigRead(board, 7, 3, 0x40), 0xFFFFFFFFu);
}

// ---- general-purpose output and the processor switch ----------------------

TEST(SimGpo, BitNineteenSelectsTheProcessorsCoreVoltage) {
    sim::Board board(FromText("pm.base = 0x4000\ncpu0.vcore = 2.0\ncpu1.vcore = 1.792\n"
                              "gpo = 0x12345678\n"));
    const std::uint16_t gpo = 0x4034;
    EXPECT_EQ(board.In(gpo, PortWidth::Dword), 0x12345678u);
    EXPECT_EQ(board.In(gpo + 2, PortWidth::Byte), 0x34u);
    board.Out(gpo, PortWidth::Dword, 0x12345678u & ~(1u << 19));
    EXPECT_EQ(ChipRead(board, 0x20), 125);  // 2.0 V / 0.016
    board.Out(gpo, PortWidth::Dword, 0x12345678u | (1u << 19));
    EXPECT_EQ(board.GeneralPurposeOutput(), 0x123C5678u);
    EXPECT_EQ(ChipRead(board, 0x20), 112);  // 1.792 V
    board.Out(gpo + 2, PortWidth::Byte, 0x34);  // byte access clears bit 19 again
    EXPECT_EQ(board.GeneralPurposeOutput(), 0x12345678u);
    EXPECT_EQ(ChipRead(board, 0x20), 125);
}

TEST(SimGpo, EmptySocketReadsZero) {
    sim::Board board(FromText("cpu1.vcore = 0\n"));
    board.Out(0x434, PortWidth::Dword, 1u << 19);
    EXPECT_EQ(ChipRead(board, 0x20), 0);
}

// ---- the monitoring chip ------------------------------------------------------

TEST(SimChip, BankSelectKeepsUpperBitsAndSwitchesBankedRegisters) {
    sim::Board board(FromText("temp.cpu = 50.5\ntemp.thr = 37\n5vsb = 5.0\n"));
    EXPECT_EQ(board.BankSelect(), 0x80);
    EXPECT_EQ(ChipRead(board, 0x58), 0x30);
    SelectBank(board, 1);
    EXPECT_EQ(board.BankSelect(), 0x81);
    EXPECT_EQ(ChipRead(board, 0x50), 50);
    EXPECT_EQ(ChipRead(board, 0x51), 0x80);
    EXPECT_EQ(ChipRead(board, 0x4E), 0x81);  // the bank register is in every bank
    SelectBank(board, 2);
    EXPECT_EQ(ChipRead(board, 0x50), 37);
    EXPECT_EQ(ChipRead(board, 0x51), 0x00);
    SelectBank(board, 5);
    EXPECT_EQ(ChipRead(board, 0x50), 186);
    ChipWrite(board, 0x4E, 0x87);
    SelectBank(board, 0);
    EXPECT_EQ(board.BankSelect(), 0x80);
}

// A reading produced from the physical state, checked as raw register and
// through the chip module's formula.
struct ReadingCase {
    const char *line;
    int bank;
    std::uint8_t index;
    int raw;
};

TEST(SimChip, ReadingsAreTheInverseOfTheChannelFormulas) {
    const ReadingCase cases[] = {
        {"cpu0.vcore = 1.792", 0, 0x20, 112}, {"vinr0 = 1.5", 0, 0x21, 94},
        {"p3_3 = 3.3", 0, 0x22, 206},         {"p5 = 5.0", 0, 0x23, 186},
        {"p12 = 12.032", 0, 0x24, 188},       {"n12 = -12.0", 0, 0x25, 119},
        {"n12 = -29.6", 0, 0x25, 0},          {"n12 = 9", 0, 0x25, 255},
        {"n5 = -5.0", 0, 0x26, 54},           {"n5 = -7.714", 0, 0x26, 0},
        {"temp.sys = 45", 0, 0x27, 45},       {"temp.sys = 200", 0, 0x27, 127},
        {"temp.sys = -5", 0, 0x27, 0xFB},     {"temp.sys = -0.2", 0, 0x27, 0xFF},
        {"temp.cpu = -0.5", 1, 0x50, 0xFF},   {"temp.cpu = -0.5", 1, 0x51, 0x80},
        {"temp.thr = -60", 2, 0x50, 0xC4},    {"temp.thr = 300", 2, 0x50, 127},
        {"temp.thr = 300", 2, 0x51, 0x80},    {"fan.cpu = 4500", 0, 0x28, 150},
        {"fan.cpu = 0", 0, 0x28, 255},        {"fan.cpu = 100", 0, 0x28, 255},
        {"fan.cha = 3375\ndiv.cha = 4", 0, 0x29, 100},
        {"fan.pwr = 5000\ndiv.pwr = 2", 0, 0x2A, 135},
        {"fan.cpu = 1000000", 0, 0x28, 1},    {"5vsb = 5.0", 5, 0x50, 186},
        {"vbat = 3.0", 5, 0x51, 188},         {"temp.cpu = 42.7", 1, 0x50, 42},
        {"temp.cpu = 42.7", 1, 0x51, 0x80},   {"temp.thr = 38", 2, 0x51, 0},
        {"chip = w83781d", 0, 0x58, 0x10},    {"chip = 0x90", 0, 0x58, 0x90},
        {"status.1 = 0x12\nstatus.2 = 0x34", 0, 0x41, 0x12},
        {"status.1 = 0x12\nstatus.2 = 0x34", 0, 0x42, 0x34},
    };
    for (const ReadingCase &c : cases) {
        SCOPED_TRACE(c.line);
        sim::Board board(FromText(std::string(c.line) + "\n"));
        SelectBank(board, static_cast<std::uint8_t>(c.bank));
        EXPECT_EQ(ChipRead(board, c.index), c.raw);
        EXPECT_EQ(board.Register(c.bank, c.index), c.raw);
    }
}

// Any voltage inside an input's range comes back through the chip module's
// reading formula within half a converter step.
TEST(SimChip, VoltagesRoundTripWithinHalfAStep) {
    struct Channel {
        const char *key;
        std::uint8_t bank;
        std::uint8_t index;
        double scale;  // 0: negative supply with beta
        float beta;
    } channels[] = {
        {"cpu0.vcore", 0, 0x20, 1.0, 0},  {"vinr0", 0, 0x21, 1.0, 0},
        {"p3_3", 0, 0x22, 1.0, 0},        {"p5", 0, 0x23, 84.0 / 50.0, 0},
        {"p12", 0, 0x24, 4.0, 0},         {"n12", 0, 0x25, 0, 0.89153045f},
        {"n5", 0, 0x26, 0, 0.6818182f},   {"5vsb", 5, 0x50, 12.6 / 7.5, 0},
        {"vbat", 5, 0x51, 1.0, 0},
    };
    for (const Channel &c : channels) {
        const double b = c.beta;
        auto volts = [&](int raw) {
            return c.scale > 0 ? raw * 0.016 * c.scale : (raw * 0.016 - 3.6 * b) / (1 - b);
        };
        const double low = std::min(volts(1), volts(254));
        const double high = std::max(volts(1), volts(254));
        const double halfStep = std::abs(volts(1) - volts(0)) / 2;
        for (int k = 0; k <= 20; ++k) {
            const double v = low + (high - low) * k / 20.0;
            const std::string line = std::string(c.key) + " = " + std::to_string(v) + "\n";
            SCOPED_TRACE(line);
            sim::Board board(FromText(line));
            EXPECT_NEAR(volts(board.Register(c.bank, c.index)), v, halfStep + 1e-6);
        }
    }
}

TEST(SimChip, DefaultBoardIsHealthyThroughTheChannelFormulas) {
    sim::Board board(sim::DefaultProfile());
    auto volts = [&](std::uint8_t index, double scale) {
        return board.Register(0, index) * 0.016 * scale;
    };
    auto negative = [&](std::uint8_t index, float beta) {
        const double b = beta;
        return (board.Register(0, index) * 0.016 - 3.6 * b) / (1 - b);
    };
    EXPECT_NEAR(volts(0x20, 1.0), 2.0, 0.02);
    EXPECT_NEAR(volts(0x21, 1.0), 1.5, 0.02);
    EXPECT_NEAR(volts(0x22, 1.0), 3.3, 0.02);
    EXPECT_NEAR(volts(0x23, 84.0 / 50.0), 5.0, 0.03);
    EXPECT_NEAR(volts(0x24, 4.0), 12.0, 0.07);
    EXPECT_NEAR(negative(0x25, 0.89153045f), -12.0, 0.1);
    EXPECT_NEAR(negative(0x26, 0.6818182f), -5.0, 0.05);
    const int divisorCpu = 1 << ((board.Register(0, 0x47) >> 4) & 3);
    const int divisorCha = 1 << ((board.Register(0, 0x47) >> 6) & 3);
    EXPECT_EQ(divisorCpu, 2);
    EXPECT_EQ(1350000 / (divisorCpu * board.Register(0, 0x28)), 4500);
    EXPECT_NEAR(1350000 / (divisorCha * board.Register(0, 0x29)), 4000, 30);
    // The chip's own limits enclose the readings.
    EXPECT_LT(board.Register(0, 0x2C), board.Register(0, 0x20));
    EXPECT_GT(board.Register(0, 0x2B), board.Register(0, 0x20));
    EXPECT_LT(board.Register(0, 0x28), board.Register(0, 0x3B));  // count below the limit count
}

TEST(SimChip, JitterMovesReadingsByAtMostOneStep) {
    sim::Board board(sim::DefaultProfile());
    const int base = board.Register(0, 0x23);
    bool moved = false;
    for (int k = 0; k < 200; ++k) {
        const int raw = ChipRead(board, 0x23);
        EXPECT_LE(std::abs(raw - base), 1);
        moved = moved || raw != base;
    }
    EXPECT_TRUE(moved);
    sim::Board still(FromText(""));
    for (int k = 0; k < 50; ++k) EXPECT_EQ(ChipRead(still, 0x23), still.Register(0, 0x23));
}

TEST(SimChip, LimitsKeepWhatIsWrittenAndReadingsIgnoreWrites) {
    sim::Board board(FromText("p5 = 5.0\n"));
    ChipWrite(board, 0x31, 195);
    EXPECT_EQ(ChipRead(board, 0x31), 195);
    ChipWrite(board, 0x23, 7);
    EXPECT_EQ(ChipRead(board, 0x23), 186);
    SelectBank(board, 1);
    ChipWrite(board, 0x55, 61);
    ChipWrite(board, 0x56, 0x80);
    EXPECT_EQ(board.Register(1, 0x55), 61);
    EXPECT_EQ(board.Register(1, 0x56), 0x80);
    EXPECT_NE(board.Register(2, 0x55), 61);  // banked: bank 2 has its own
}

TEST(SimChip, DivisorRegisterDrivesTheFanCount) {
    sim::Board board(FromText("fan.cpu = 4500\ndiv.cpu = 2\ndiv.cha = 2\n"));
    EXPECT_EQ(board.Register(0, 0x47), 0x50);
    EXPECT_EQ(ChipRead(board, 0x28), 150);
    ChipWrite(board, 0x47, 0x60);  // software picks divisor 4
    EXPECT_EQ(ChipRead(board, 0x28), 75);
}

TEST(SimChip, RegisterOverridesPinTheRawValue) {
    sim::Board board(FromText("reg.0.0x23 = 0x11\nreg.0x1.0x51 = 1\nreg.0.0x47 = 0x00\n"
                              "reg.0.0x4E = 0x87\nreg.0.0x31 = 3\n"));
    EXPECT_EQ(board.BankSelect(), 0x87);
    EXPECT_EQ(board.Register(0, 0x23), 0x11);
    EXPECT_EQ(board.Register(1, 0x51), 1);
    EXPECT_EQ(board.Register(0, 0x47), 0x00);
    EXPECT_EQ(board.Register(0, 0x31), 3);
    ChipWrite(board, 0x23, 0x22);
    EXPECT_EQ(ChipRead(board, 0x23), 0x11);
    board.SetRegister(0, 0x23, 0x44);
    EXPECT_EQ(ChipRead(board, 0x23), 0x44);
}

TEST(SimChip, ChassisClearBitClearsTheLatchAndItself) {
    sim::Board board(FromText("chassis = open\nreg.0.0x46 = 0x05\nstatus.2 = 0x01\n"));
    EXPECT_EQ(ChipRead(board, 0x42), 0x11);
    ChipWrite(board, 0x46, 0x85);
    EXPECT_EQ(ChipRead(board, 0x46), 0x05);
    EXPECT_EQ(ChipRead(board, 0x42), 0x01);
}

TEST(SimChip, AbsentChipReadsAllOnesAndIgnoresWrites) {
    sim::Board board(FromText("chip = absent\n"));
    ChipWrite(board, 0x4E, 0x05);
    EXPECT_EQ(board.In(0x295, PortWidth::Byte), 0xFFu);
    EXPECT_EQ(ChipRead(board, 0x58), 0xFF);
    EXPECT_EQ(board.BankSelect(), 0x80);
}

TEST(SimBoard, UnansweredPortsReadAllOnesAndEveryAccessCounts) {
    sim::Board board(sim::DefaultProfile());
    EXPECT_EQ(board.In(0x80, PortWidth::Dword), 0xFFFFFFFFu);
    EXPECT_EQ(board.In(0x290, PortWidth::Word), 0xFFFFu);
    board.Out(0x80, PortWidth::Byte, 1);
    EXPECT_EQ(board.AccessCount(), 3u);
}

TEST(SimBoard, ApplyTakesPhysicalStateButKeepsWhatSoftwareWrote) {
    sim::Board board(FromText("fan.cpu = 4500\n"));
    ChipWrite(board, 0x31, 195);       // a limit
    ChipWrite(board, 0x47, 0x60);      // the divisors
    SelectBank(board, 2);              // bank select
    board.Apply(FromText("fan.cpu = 0\ndiv.cpu = 8\nreg.0.0x32 = 9\np5 = 4.0\n"));
    EXPECT_EQ(board.Register(0, 0x28), 255);
    EXPECT_EQ(board.Register(0, 0x31), 195);
    EXPECT_EQ(board.Register(0, 0x47), 0x60);
    EXPECT_EQ(board.BankSelect(), 0x82);
    EXPECT_EQ(board.Register(0, 0x32), 9);
    EXPECT_EQ(board.Register(0, 0x23), 149);  // 4.0 V
    board.Apply(FromText("reg.0.0x31 = 200\n"));
    EXPECT_EQ(board.Register(0, 0x31), 200);
}

TEST(SimBoard, FaultSwitchesAreReported) {
    sim::Board board(FromText("fault.read = on\n"));
    EXPECT_TRUE(board.FailReads());
    EXPECT_FALSE(board.FailWrites());
    board.Apply(FromText("fault.write = on\n"));
    EXPECT_FALSE(board.FailReads());
    EXPECT_TRUE(board.FailWrites());
}

}  // namespace
