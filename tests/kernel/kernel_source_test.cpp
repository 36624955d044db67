// The driver image on the kernel source: the real libsensors over fixture
// sensor trees in a private mount namespace. A W83782D lands register for
// register; a present-day machine is read by its labels; reads are cached
// for half a second; nothing is written back; bad mappings, missing chips,
// unreadable attributes, a vanishing chip and a broken sensors
// configuration give clear messages and unconnected inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_sysfs.h"
#include "fixture_test.h"
#include "genport/request.h"
#include "image.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kerneltest::InstallTree;
using kerneltest::WriteAttribute;

const fs::path kW83782d = "/sys/devices/platform/w83781d.656";
const fs::path kSuperIo = "/sys/devices/platform/nct6775.656/hwmon/hwmon2";

std::string ReadText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below a directory with its contents.
std::map<std::string, std::string> Snapshot(const fs::path &dir) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[entry.path().string()] = ReadText(entry.path());
        }
    }
    return files;
}

std::vector<unsigned char> Block(std::uint32_t port, std::vector<unsigned char> data = {}) {
    std::vector<unsigned char> block;
    for (int k = 0; k < 4; ++k) block.push_back(static_cast<unsigned char>(port >> (8 * k)));
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

class KernelSourceTest : public kerneltest::FixtureTest {
protected:
    void SetUp() override {
        FixtureTest::SetUp();
        if (IsSkipped()) return;
        image.SetClock([this] { return nowMs; });
        image.SetSink([this](const std::string &line) { messages.push_back(line); });
    }
    void TearDown() override { image.Stop(); }

    int Reg(int bank, int index) {
        return image.BoardForTesting()->Register(bank, static_cast<std::uint8_t>(index));
    }

    // Port requests as the chip module makes them; the image reads the
    // kernel only while it serves requests.
    void WriteChip(std::uint8_t index, std::uint8_t value) {
        std::uint32_t returned = 0;
        const auto select = Block(0x295, {index});
        ASSERT_EQ(image.Request(GENPORT_WRITE_BYTE, select.data(), 5, nullptr, 0, &returned), 1);
        const auto data = Block(0x296, {value});
        ASSERT_EQ(image.Request(GENPORT_WRITE_BYTE, data.data(), 5, nullptr, 0, &returned), 1);
    }
    int ReadChip(std::uint8_t index) {
        std::uint32_t returned = 0;
        const auto select = Block(0x295, {index});
        if (image.Request(GENPORT_WRITE_BYTE, select.data(), 5, nullptr, 0, &returned) != 1) {
            return -1;
        }
        const auto data = Block(0x296);
        unsigned char out = 0;
        if (image.Request(GENPORT_READ_BYTE, data.data(), 4, &out, 1, &returned) != 1) return -1;
        return out;
    }
    // One refresh interval later, one request.
    void NextRefresh() {
        nowMs += genport_sim::Image::kKernelRefreshMs;
        ReadChip(0x58);
    }

    std::string Profile(const std::string &text) {
        dir.Write("board.profile", text);
        return (dir / "board.profile").string();
    }
    std::string DesktopProfile(const std::string &lines = "") {
        return Profile("source = kernel\nsensors.config = " +
                       (kerneltest::TreeDirectory("desktop") / "sensors3.conf").string() + "\n" +
                       lines);
    }

    std::string Said() const {
        std::string all;
        for (const std::string &line : messages) all += line + "\n";
        return all;
    }

    testsupport::TempDir dir;
    genport_sim::Image image;
    std::int64_t nowMs = 1000;
    std::vector<std::string> messages;
};

TEST_F(KernelSourceTest, W83782dLandsRegisterForRegisterByDefault) {
    InstallTree("w83782d");
    ASSERT_EQ(image.Start(""), 0) << Said();
    EXPECT_EQ(Said(), "");

    // The values the tree's files were printed from by the kernel driver's
    // conversions: pins at 16 mV a step, whole and half degrees, counts.
    const struct {
        int bank, index, value;
    } registers[] = {
        {0, 0x20, 125}, {0, 0x21, 94},  {0, 0x22, 206}, {0, 0x23, 186}, {0, 0x24, 190},
        {0, 0x25, 119}, {0, 0x26, 54},  {5, 0x50, 186}, {5, 0x51, 188},  // in0..in8
        {0, 0x2B, 138}, {0, 0x2C, 113}, {0, 0x2D, 103}, {0, 0x2E, 84},  {0, 0x2F, 217},
        {0, 0x30, 196}, {0, 0x31, 195}, {0, 0x32, 177}, {0, 0x33, 207}, {0, 0x34, 188},
        {0, 0x35, 50},  {0, 0x36, 21},  {0, 0x37, 64},  {0, 0x38, 44},  {5, 0x54, 195},
        {5, 0x55, 177}, {5, 0x56, 206}, {5, 0x57, 169},  // in*_max, in*_min
        {0, 0x27, 35},  {0, 0x39, 60},  {0, 0x3A, 55},   // temp1
        {1, 0x50, 42},  {1, 0x51, 0x80}, {1, 0x55, 70}, {1, 0x56, 0}, {1, 0x53, 65},
        {1, 0x54, 0},                                    // temp2
        {2, 0x50, 38},  {2, 0x51, 0},   {2, 0x55, 60},  {2, 0x53, 55},  // temp3
        {0, 0x28, 150}, {0, 0x29, 42},  {0, 0x2A, 255}, {0, 0x3B, 225}, {0, 0x3C, 112},
        {0, 0x3D, 225}, {0, 0x47, 0xD0}, {0, 0x4B, 0x40}, {0, 0x5D, 0},  // fans, divisors
        {0, 0x41, 0x00}, {0, 0x42, 0x18}, {4, 0x59, 0}, {4, 0x5A, 0x18}, {4, 0x5B, 0},  // alarms
        {0, 0x56, 0x3F}, {0, 0x57, 0xBF}, {4, 0x53, 0},  // beep mask, beep enable in bit 15
        {0, 0x58, 0x30},                                  // chip ID
    };
    for (const auto &r : registers) {
        EXPECT_EQ(Reg(r.bank, r.index), r.value)
            << "bank " << r.bank << " register 0x" << std::hex << r.index;
    }
    // Both processors' core voltages are in0: the switch changes nothing.
    EXPECT_EQ(ReadChip(0x20), 125);

    const std::string description = image.Describe();
    EXPECT_NE(description.find("source\tkernel\nmode\tchip\nchip\tw83782d-isa-0290\n"),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("input\tp5\tw83782d-isa-0290/in3\tin3\t\n"), std::string::npos)
        << description;
    EXPECT_NE(description.find("input\tchassis\tw83782d-isa-0290/alarms\talarm bit 12\t\n"),
              std::string::npos)
        << description;
    // The driver keeps the chip's attributes on its platform device.
    EXPECT_NE(description.find("hwmon\tw83782d-isa-0290\t/sys/devices/platform/w83781d.656\n"
                               "failed\t0\n"),
              std::string::npos)
        << description;
}

TEST_F(KernelSourceTest, ReadsAreCachedForATickAndNeverWritten) {
    InstallTree("w83782d");
    ASSERT_EQ(image.Start(""), 0) << Said();
    const auto before = Snapshot("/sys/devices");

    WriteAttribute(kW83782d / "in0_input", "2064");  // the chip converted again: 129
    // Requests every 4 ms until just before the refresh read the cached values.
    constexpr std::int64_t kStep = 4;
    for (std::int64_t t = kStep; t < genport_sim::Image::kKernelRefreshMs; t += kStep) {
        nowMs += kStep;
        EXPECT_EQ(ReadChip(0x20), 125) << t << " ms after the reading";
    }
    nowMs += kStep;
    EXPECT_EQ(ReadChip(0x20), 129);

    // Limit writes stay in the board model, over later refreshes.
    WriteChip(0x2B, 140);
    WriteChip(0x39, 70);
    NextRefresh();
    NextRefresh();
    EXPECT_EQ(ReadChip(0x2B), 140);
    EXPECT_EQ(ReadChip(0x39), 70);
    auto after = Snapshot("/sys/devices");
    after[(kW83782d / "in0_input").string()] = before.at((kW83782d / "in0_input").string());
    EXPECT_EQ(after, before) << "the kernel's files changed";
}

TEST_F(KernelSourceTest, OtherChipsAreFoundByTheirLabels) {
    InstallTree("desktop");
    ASSERT_EQ(image.Start(""), 0);
    EXPECT_NE(image.Describe().find("source\tsimulated"), std::string::npos)
        << "no chip of the family: the default is the simulated board";
    image.Stop();

    ASSERT_EQ(image.Start(DesktopProfile()), 0) << Said();
    EXPECT_EQ(Said(), "");
    const std::string description = image.Describe();
    for (const char *line : {
             "mode\tlabels\n",
             "input\tcpu0.vcore\tnct6798-isa-0290/in0\tVcore\t\n",
             "input\tcpu1.vcore\tnct6798-isa-0290/in0\tVcore\t\n",
             "input\tp5\tnct6798-isa-0290/in1\t+5V\t\n",
             "input\tp12\tnct6798-isa-0290/in4\t+12V\t\n",
             "input\tn12\t\t\tno sensor labelled -12V\n",
             "input\ttemp.sys\tnct6798-isa-0290/temp1\tSYSTIN\t\n",
             "input\ttemp.cpu\tcoretemp-isa-0000/temp1\tPackage id 0\t\n",
             "input\ttemp.thr\tnct6798-isa-0290/temp3\tAUXTIN0\t\n",
             "input\tfan.cha\tnct6798-isa-0290/fan2\tfan2\t\n",
             "input\tchassis\tnct6798-isa-0290/intrusion0\tintrusion0\t\n",
         }) {
        EXPECT_NE(description.find(line), std::string::npos) << line << "in\n" << description;
    }
    // Physical values through the chip's formulas: the configuration's
    // compute lines apply (+5 V and +12 V dividers).
    EXPECT_EQ(Reg(0, 0x20), 68);   // 1.080 V
    EXPECT_EQ(Reg(0, 0x23), 189);  // 5.08 V
    EXPECT_EQ(Reg(0, 0x24), 189);  // 12.096 V
    EXPECT_EQ(Reg(0, 0x25), 0);    // no -12 V sensor: a pin at 0 V
    EXPECT_EQ(Reg(0, 0x27), 33);
    EXPECT_EQ(Reg(1, 0x50), 47);
    EXPECT_EQ(Reg(2, 0x50), 29);
    // Slow present-day fans get the divisor that still counts them.
    EXPECT_EQ(Reg(0, 0x28), 153);  // 1100 rpm, divisor 8
    EXPECT_EQ(Reg(0, 0x29), 206);  // 820 rpm, divisor 8
    EXPECT_EQ(Reg(0, 0x2A), 255);  // 0 rpm
    EXPECT_EQ(Reg(0, 0x47) >> 4, 0xF);
    EXPECT_EQ(Reg(0, 0x42) & 0x10, 0x10);  // intrusion0_alarm: the chassis was opened
    // The firmware's core-voltage limits, through the limit formulas.
    EXPECT_EQ(Reg(0, 0x2B), 95);  // 1.52 V
    EXPECT_EQ(Reg(0, 0x2C), 44);  // 0.70 V
}

TEST_F(KernelSourceTest, MappingsNamingMissingSensorsLeaveTheInputUnconnected) {
    InstallTree("desktop");
    const struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"sensor.p5 = nct6775-isa-0a00/in1", "libsensors finds no chip 'nct6775-isa-0a00'"},
        {"sensor.p5 = nct6798-*/in99", "no sensor named or labelled 'in99' on nct6798-*"},
        {"sensor.p5 = nct6798-isa-0290/fan1",
         "nct6798-isa-0290/fan1 is a fan sensor, not a voltage"},
        {"sensor.p5 = nct6798-isa-0290-x/in1", "bad chip name 'nct6798-isa-0290-x'"},
    };
    for (const auto &c : cases) {
        messages.clear();
        const std::string path = DesktopProfile(std::string(c.line) + "\n");
        ASSERT_EQ(image.Start(path), 0) << c.line;
        EXPECT_NE(Said().find(path + ": " + c.line + ": " + c.message), std::string::npos)
            << Said();
        EXPECT_NE(Said().find("p5 reads as unconnected"), std::string::npos) << Said();
        EXPECT_EQ(Reg(0, 0x23), 0) << c.line;
        EXPECT_EQ(Reg(0, 0x24), 189) << "the other inputs keep their sensors";
        image.Stop();
    }
    // A mapping by label on another chip, and one switched off.
    messages.clear();
    ASSERT_EQ(image.Start(DesktopProfile("sensor.temp.thr = nvme-*/Composite\n"
                                         "sensor.fan.pwr = none\n")),
              0);
    EXPECT_EQ(Said().find("unconnected"), std::string::npos) << Said();
    EXPECT_EQ(Reg(2, 0x50), 38);
    EXPECT_EQ(Reg(2, 0x51), 0x80);  // 38.85 degrees: 38.5 at the chip's resolution
    EXPECT_NE(image.Describe().find("input\tfan.pwr\t\t\tsensor.fan.pwr = none\n"),
              std::string::npos);
}

TEST_F(KernelSourceTest, NoChipsAtAll) {
    InstallTree("");
    ASSERT_EQ(image.Start(""), 0);
    EXPECT_NE(image.Describe().find("source\tsimulated"), std::string::npos);
    EXPECT_EQ(Reg(0, 0x20), 125) << "the built-in board";
    image.Stop();

    const std::string path = Profile("source = kernel\n");
    ASSERT_EQ(image.Start(path), 0);
    EXPECT_NE(Said().find(path + ": source = kernel: libsensors finds no sensor chips"),
              std::string::npos)
        << Said();
    for (const int reg : {0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}) EXPECT_EQ(Reg(0, reg), 0);
    for (const int reg : {0x28, 0x29, 0x2A}) EXPECT_EQ(Reg(0, reg), 255);
    EXPECT_EQ(ReadChip(0x58), 0x30);
}

TEST_F(KernelSourceTest, UnreadableAttributesAndAVanishingChip) {
    InstallTree("w83782d");
    ASSERT_EQ(image.Start(""), 0);

    // A driver that answers an error for one attribute, and one that is no
    // file at all.
    WriteAttribute(kW83782d / "in3_input", "\x01");
    fs::remove(kW83782d / "temp1_input");
    fs::create_directory(kW83782d / "temp1_input");
    NextRefresh();
    EXPECT_NE(Said().find("kernel sensors cannot be read, reading as unconnected: p5 "
                          "(w83782d-isa-0290/in3: Can't read), temp.sys "
                          "(w83782d-isa-0290/temp1: Can't read)"),
              std::string::npos)
        << Said();
    EXPECT_EQ(Reg(0, 0x23), 0);
    EXPECT_EQ(Reg(0, 0x27), 0);
    EXPECT_EQ(Reg(0, 0x20), 125);
    EXPECT_NE(image.Describe().find("input\tp5\tw83782d-isa-0290/in3\tin3\tnot read: Can't read\n"),
              std::string::npos)
        << image.Describe();
    const std::size_t said = messages.size();
    NextRefresh();
    EXPECT_EQ(messages.size(), said) << "a failure is reported once";

    // The module is unloaded: every file is gone.
    fs::remove_all("/sys/devices/platform/w83781d.656");
    fs::remove("/sys/class/hwmon/hwmon0");
    NextRefresh();
    EXPECT_NE(Said().find("cpu0.vcore (w83782d-isa-0290/in0: Kernel interface error)"),
              std::string::npos)
        << Said();
    for (const int reg : {0x20, 0x21, 0x22, 0x24}) EXPECT_EQ(Reg(0, reg), 0);
    EXPECT_EQ(Reg(0, 0x28), 255);
    EXPECT_EQ(ReadChip(0x58), 0x30) << "the board itself stays";

    // Loaded again at the same place: read again.
    InstallTree("w83782d");
    NextRefresh();
    EXPECT_NE(Said().find("kernel sensors read again: cpu0.vcore (w83782d-isa-0290/in0)"),
              std::string::npos)
        << Said();
    EXPECT_EQ(Reg(0, 0x23), 186);
}

// Values beyond the healthy tree. Temperatures below 0 land as the chip
// holds them (two's complement, the 9-bit pair), the kernel's -1 rpm of a
// count of 0 as that count. NaN, infinities, absurd magnitudes and negative
// speeds are a failed reading of that input: unconnected, its note "not
// read: ...", said once; never a value. A limit that is no number is left
// out.
TEST_F(KernelSourceTest, NegativeValuesAreTheChipsAndImpossibleOnesAreNotRead) {
    InstallTree("w83782d");
    ASSERT_EQ(image.Start(""), 0) << Said();
    const struct {
        const char *attribute, *text;
        int bank, index, value;  // the register it lands in
        const char *input;       // the description's line for the input, up to its note
        const char *note;        // "" while it reads
    } cases[] = {
        {"temp1_input", "-1000", 0, 0x27, 0xFF, "temp.sys\tw83782d-isa-0290/temp1\ttemp1", ""},
        {"temp1_input", "-128000", 0, 0x27, 0x80, "temp.sys\tw83782d-isa-0290/temp1\ttemp1", ""},
        {"temp2_input", "-1000", 1, 0x50, 0xFF, "temp.cpu\tw83782d-isa-0290/temp2\ttemp2", ""},
        {"temp2_input", "-500", 1, 0x51, 0x80, "temp.cpu\tw83782d-isa-0290/temp2\ttemp2", ""},
        {"temp3_input", "-9500", 2, 0x50, 0xF6, "temp.thr\tw83782d-isa-0290/temp3\ttemp3", ""},
        {"fan1_input", "-1", 0, 0x28, 0, "fan.cpu\tw83782d-isa-0290/fan1\tfan1", ""},
        {"temp2_input", "nan", 1, 0x50, 0, "temp.cpu\tw83782d-isa-0290/temp2\ttemp2",
         "impossible value nan in temp2_input"},
        {"temp1_input", "inf", 0, 0x27, 0, "temp.sys\tw83782d-isa-0290/temp1\ttemp1",
         "impossible value inf in temp1_input"},
        {"temp3_input", "-300000", 2, 0x50, 0, "temp.thr\tw83782d-isa-0290/temp3\ttemp3",
         "impossible value -300 in temp3_input"},
        {"fan1_input", "nan", 0, 0x28, 255, "fan.cpu\tw83782d-isa-0290/fan1\tfan1",
         "impossible value nan in fan1_input"},
        {"fan1_input", "1000000000000", 0, 0x28, 255, "fan.cpu\tw83782d-isa-0290/fan1\tfan1",
         "impossible value 1e+12 in fan1_input"},
        {"fan2_input", "-500", 0, 0x29, 255, "fan.cha\tw83782d-isa-0290/fan2\tfan2",
         "impossible value -500 in fan2_input"},
        {"in0_input", "1e308", 0, 0x20, 0, "cpu0.vcore\tw83782d-isa-0290/in0\tin0",
         "impossible value 1e+305 in in0_input"},
        {"in3_input", "-inf", 0, 0x23, 0, "p5\tw83782d-isa-0290/in3\tin3",
         "impossible value -inf in in3_input"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " = " + c.text);
        const fs::path file = kW83782d / c.attribute;
        const std::string original = ReadText(file);
        messages.clear();
        WriteAttribute(file, c.text);
        NextRefresh();
        EXPECT_EQ(Reg(c.bank, c.index), c.value);
        const std::string line = std::string("input\t") + c.input + "\t" +
                                 (*c.note ? std::string("not read: ") + c.note : "") + "\n";
        EXPECT_NE(image.Describe().find(line), std::string::npos) << line << image.Describe();
        if (*c.note) {
            EXPECT_NE(Said().find("kernel sensors cannot be read, reading as unconnected: "),
                      std::string::npos)
                << Said();
            EXPECT_NE(Said().find(std::string(c.note) + ")"), std::string::npos) << Said();
        } else {
            EXPECT_EQ(Said(), "");
        }
        WriteAttribute(file, original);
        NextRefresh();
        EXPECT_EQ(image.Describe().find("not read"), std::string::npos) << image.Describe();
    }

    // Limits are read with every tenth reading: one that is no number is
    // left out (the register keeps what it held), one below 0 lands signed.
    WriteAttribute(kW83782d / "temp2_max", "nan");
    WriteAttribute(kW83782d / "temp3_max", "-5000");
    WriteAttribute(kW83782d / "fan1_div", "nan");
    for (int k = 0; k < 10; ++k) NextRefresh();
    EXPECT_EQ(Reg(1, 0x55), 70);
    EXPECT_EQ(Reg(2, 0x55), 0xFB);
    EXPECT_EQ(Reg(0, 0x47), 0xD0) << "the divisors as they were";
    EXPECT_EQ(Reg(1, 0x50), 42) << "the reading itself is read";
    EXPECT_EQ(image.Describe().find("not read"), std::string::npos) << image.Describe();
}

TEST_F(KernelSourceTest, SensorsConfigurationErrorsAreLibsensorsOwnMessages) {
    InstallTree("desktop");
    // libsensors skips a line it cannot parse and reads the rest.
    dir.Write("broken.conf", "chip \"nct6798-*\"\n    label in0 \"Vcore\"\n"
                             "    compute in1 @*, @/5\n    label in3 \"+3.3V\"\n");
    const std::string broken = (dir / "broken.conf").string();
    const std::string path = Profile("source = kernel\nsensors.config = " + broken + "\n");
    ASSERT_EQ(image.Start(path), 0);
    EXPECT_NE(Said().find("GenPort.sys: " + path + ": sensors configuration " + broken +
                          ":3: syntax error (libsensors skips that line)\n"),
              std::string::npos)
        << Said();
    EXPECT_NE(image.Describe().find("input\tcpu0.vcore\tnct6798-isa-0290/in0\tVcore\t\n"),
              std::string::npos);
    EXPECT_NE(image.Describe().find("input\tp3_3\tnct6798-isa-0290/in3\t+3.3V\t\n"),
              std::string::npos);
    EXPECT_EQ(Reg(0, 0x23), 0) << "no +5V label: the broken line was skipped";
    image.Stop();

    // A configuration that cannot be read at all is refused at start ...
    const std::string missing = (dir / "missing.conf").string();
    const std::string refused = Profile("source = kernel\nsensors.config = " + missing + "\n");
    messages.clear();
    EXPECT_EQ(image.Start(refused), 13);
    EXPECT_NE(Said().find("GenPort.sys: board profile " + refused + ": sensors configuration " +
                          missing + ": cannot read: No such file or directory"),
              std::string::npos)
        << Said();
    EXPECT_FALSE(image.Running());

    // ... and not taken on a reload: the previous sensors stay.
    const std::string good = DesktopProfile();
    ASSERT_EQ(image.Start(good), 0);
    messages.clear();
    dir.Write("board.profile", "source = kernel\nsensors.config = " + missing + "\n");
    fs::last_write_time(good, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    NextRefresh();
    EXPECT_NE(Said().find("not reloaded, keeping the previous one: " + good +
                          ": sensors configuration " + missing + ": cannot read"),
              std::string::npos)
        << Said();
    EXPECT_EQ(Reg(0, 0x23), 189);
    EXPECT_NE(image.Describe().find("input\tp5\tnct6798-isa-0290/in1\t+5V\t\n"), std::string::npos);
}

// A reload whose sensors cannot be opened, when the previous profile's
// cannot be opened again either (their configuration is gone): said, every
// read fails, and the description says nothing is read and why. When the
// configuration is back, the sensors are read again.
TEST_F(KernelSourceTest, AReloadThatLosesTheSensorsFailsEveryRead) {
    InstallTree("desktop");
    const fs::path conf = dir / "sensors3.conf";
    fs::copy_file(kerneltest::TreeDirectory("desktop") / "sensors3.conf", conf);
    const std::string text = "source = kernel\nsensors.config = " + conf.string() + "\n";
    const std::string path = Profile(text);
    ASSERT_EQ(image.Start(path), 0) << Said();
    ASSERT_EQ(ReadChip(0x23), 189);

    fs::rename(conf, dir / "away.conf");
    dir.Write("board.profile", text);  // saved again
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    messages.clear();
    nowMs += genport_sim::Image::kKernelRefreshMs;
    EXPECT_EQ(ReadChip(0x23), -1);
    const std::string why = "sensors configuration " + conf.string() +
                            ": cannot read: No such file or directory";
    EXPECT_EQ(Said(), "GenPort.sys: board profile not reloaded: " + path + ": " + why +
                          "; the previous profile's kernel sensors cannot be opened again "
                          "either (" + why + "): every read fails until they can\n");
    const std::string lost = image.Describe();
    EXPECT_EQ(lost.rfind("source\tkernel\nchip\t\n", 0), 0u) << lost;
    EXPECT_NE(lost.find("input\tp5\t\t\tnot read: " + why + "\n"), std::string::npos) << lost;
    EXPECT_NE(lost.find("input\tfan.cha\t\t\tnot read: " + why + "\n"), std::string::npos) << lost;
    EXPECT_EQ(lost.find("failed\t0\n"), std::string::npos) << "the refused read is counted";

    // Tried again at each refresh, said no more.
    NextRefresh();
    EXPECT_EQ(ReadChip(0x23), -1);
    EXPECT_EQ(messages.size(), 1u) << Said();

    fs::rename(dir / "away.conf", conf);
    nowMs += genport_sim::Image::kKernelRefreshMs;
    EXPECT_EQ(ReadChip(0x23), 189);
    EXPECT_NE(Said().find("GenPort.sys: board profile " + path + ": the kernel sensors are read again\n"),
              std::string::npos)
        << Said();
    EXPECT_NE(image.Describe().find("input\tp5\tnct6798-isa-0290/in1\t+5V\t\n"), std::string::npos)
        << image.Describe();
}

}  // namespace
