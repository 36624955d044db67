// Board profiles: the format, its errors and the built-in default.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim/board.h"
#include "temp_dir.h"

namespace {

// What a failed read said; empty for one that worked.
std::string Why(const corvane::Result<sim::Profile> &profile) {
    return profile ? std::string() : profile.error();
}

TEST(SimProfile, ParsesEveryKindOfValue) {
    const auto profile = sim::ParseProfile(
        "# a board\n"
        "bridge = via596   # trailing comment\n"
        "bridge.device=4\n"
        "bridge.revision = 0x0F\n"
        "\n"
        "  smbus.base = 0xE800\n"
        "pm.base = 4096\n"
        "chip = 0x11\n"
        "n12 = -11.5\n"
        "p5 = +4.8\n"
        "temp.cpu = 50.5\n"
        "fan.pwr = 0\n"
        "div.cha = 8\n"
        "reg.5.0x54 = 0xC3\n"
        "reg.0.66 = 7\n"
        "fault.write = on\n",
        "board.profile");
    ASSERT_TRUE(profile.ok()) << Why(profile);
    EXPECT_EQ(profile->bridge, sim::BridgeKind::Via596);
    EXPECT_EQ(profile->bridgeDevice, 4);
    EXPECT_EQ(profile->bridgeRevision, 0x0F);
    EXPECT_EQ(profile->smbusBase, 0xE800);
    EXPECT_EQ(profile->pmBase, 0x1000);
    EXPECT_EQ(profile->chipId, 0x11);
    EXPECT_DOUBLE_EQ(profile->n12, -11.5);
    EXPECT_DOUBLE_EQ(profile->p5, 4.8);
    EXPECT_DOUBLE_EQ(profile->tempCpu, 50.5);
    EXPECT_EQ(profile->fanPwr, 0);
    EXPECT_EQ(profile->divCha, 8);
    EXPECT_EQ((profile->overrides.at({5, 0x54})), 0xC3);
    EXPECT_EQ((profile->overrides.at({0, 0x42})), 7);
    EXPECT_TRUE(profile->faultWrite);
    EXPECT_FALSE(profile->faultRead);
    EXPECT_FALSE(profile->jitter);  // only the built-in default jitters
    EXPECT_TRUE(sim::DefaultProfile().jitter);
}

TEST(SimProfile, BadLinesAreNamedByFileAndLine) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"fan.cpu = 4500\nfan.cpu 4500\n", "b.profile:2: missing '=' in 'fan.cpu 4500'"},
        {"\n\nfan.cpux = 1\n", "b.profile:3: unknown key 'fan.cpux'"},
        {"= 3\n", "b.profile:1: missing key before '='"},
        {"fan.cpu = fast\n", "b.profile:1: bad value 'fast' for 'fan.cpu' (expected rpm 0..1000000)"},
        {"div.cpu = 3\n", "b.profile:1: bad value '3' for 'div.cpu' (expected 1, 2, 4 or 8)"},
        {"bridge = i440bx\n", "b.profile:1: bad value 'i440bx' for 'bridge' (expected piix4, via596 or none)"},
        {"bridge.device = 32\n", "b.profile:1: bad value '32' for 'bridge.device' (expected a device number 0..31)"},
        {"p5 = 5V\n", "b.profile:1: bad value '5V' for 'p5' (expected volts)"},
        {"p5 =\n", "b.profile:1: bad value '' for 'p5' (expected volts)"},
        {"jitter = yes\n", "b.profile:1: bad value 'yes' for 'jitter' (expected on or off)"},
        {"chip = 0x100\n", "b.profile:1: bad value '0x100' for 'chip' (expected w83782d, w83781d, absent or a number 0..255)"},
        {"reg.8.0x20 = 1\n", "b.profile:1: bad register key 'reg.8.0x20' (expected reg.BANK.REGISTER, bank 0..7, register 0..255)"},
        {"reg.0.0x20 = 256\n", "b.profile:1: bad value '256' for 'reg.0.0x20' (expected a number 0..255)"},
        {"source = hardware\n", "b.profile:1: bad value 'hardware' for 'source' (expected profile or kernel)"},
        {"sensor.p5 = in3\n", "b.profile:1: bad value 'in3' for 'sensor.p5' (expected <chip>/<feature or label>, or none)"},
        {"sensor.p5 = nct6775-*/\n", "b.profile:1: bad value 'nct6775-*/' for 'sensor.p5' (expected <chip>/<feature or label>, or none)"},
        {"sensor.vcore = w83782d-*/in0\n", "b.profile:1: unknown key 'sensor.vcore'"},
        {"sensors.config =\n", "b.profile:1: bad value '' for 'sensors.config' (expected a file name)"},
    };
    for (const auto &c : cases) {
        const auto profile = sim::ParseProfile(c.text, "b.profile");
        EXPECT_FALSE(profile.ok()) << c.text;
        EXPECT_EQ(Why(profile), c.message);
    }
}

TEST(SimProfile, KernelSourceKeys) {
    const auto profile = sim::ParseProfile(
        "source = kernel\n"
        "sensor.temp.cpu = coretemp-*/Package id 0\n"
        "sensor.p5 = nct6775-isa-0290/in1\n"
        "sensor.fan.pwr = none\n"
        "sensors.config = /etc/board-sensors.conf\n",
        "k.profile");
    ASSERT_TRUE(profile.ok()) << Why(profile);
    EXPECT_EQ(profile->source, sim::SourceKind::Kernel);
    EXPECT_EQ(profile->sensors, (std::map<std::string, std::string>{
                                    {"fan.pwr", "none"},
                                    {"p5", "nct6775-isa-0290/in1"},
                                    {"temp.cpu", "coretemp-*/Package id 0"}}));
    EXPECT_EQ(profile->sensorsConfig, "/etc/board-sensors.conf");
    EXPECT_EQ(sim::ParseProfile("p5 = 5\n", "p")->source, sim::SourceKind::Profile);
}

TEST(SimProfile, LoadsFilesAndNamesUnreadableOnes) {
    testsupport::TempDir dir;
    dir.Write("good.profile", "fan.cpu = 0\n");
    dir.Write("bad.profile", "fan.cpu = 0\nwhat\n");
    const auto good = sim::LoadProfileFile((dir / "good.profile").string());
    ASSERT_TRUE(good.ok()) << Why(good);
    EXPECT_EQ(good->fanCpu, 0);
    const auto bad = sim::LoadProfileFile((dir / "bad.profile").string());
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(Why(bad), (dir / "bad.profile").string() + ":2: missing '=' in 'what'");
    const auto none = sim::LoadProfileFile((dir / "none.profile").string());
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(Why(none), (dir / "none.profile").string() +
                         ": the file cannot be opened (No such file or directory)");
}

}  // namespace

namespace {

// The sample profiles shipped with the board all parse, and the written-out
// healthy board is the built-in one without its jitter.
TEST(SimProfile, SampleProfilesLoad) {
    const struct {
        const char *file;
        std::uint8_t bank;
        std::uint8_t index;
        int raw;
    } cases[] = {
        {"healthy.profile", 0, 0x28, 150},     {"empty-socket.profile", 0, 0x21, 94},
        {"stopped-fan.profile", 0, 0x28, 255}, {"no-bridge.profile", 0, 0x58, 0x30},
        {"via-rev0f.profile", 0, 0x58, 0x30},  {"absent-chip.profile", 0, 0x58, 0x30},
        {"chassis-open.profile", 0, 0x42, 0x10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto profile = sim::LoadProfileFile(std::string(SIM_PROFILES_DIR) + "/" + c.file);
        ASSERT_TRUE(profile.ok()) << Why(profile);
        EXPECT_EQ(sim::Board(*profile).Register(c.bank, c.index), c.raw);
    }
    const auto kernel = sim::LoadProfileFile(std::string(SIM_PROFILES_DIR) + "/kernel-auto.profile");
    ASSERT_TRUE(kernel.ok()) << Why(kernel);
    EXPECT_EQ(kernel->source, sim::SourceKind::Kernel);
    const auto healthy = sim::LoadProfileFile(std::string(SIM_PROFILES_DIR) + "/healthy.profile");
    ASSERT_TRUE(healthy.ok()) << Why(healthy);
    sim::Profile builtIn = sim::DefaultProfile();
    builtIn.jitter = false;
    const sim::Board fromFile(*healthy);
    const sim::Board fromDefault(builtIn);
    for (const int bank : {0, 1, 2, 5}) {
        for (int index = 0x20; index <= 0x5F; ++index) {
            EXPECT_EQ(fromFile.Register(bank, static_cast<std::uint8_t>(index)),
                      fromDefault.Register(bank, static_cast<std::uint8_t>(index)))
                << "bank " << bank << " register " << index;
        }
    }
}

}  // namespace
