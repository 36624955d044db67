// The driver image's core: request decoding, faults, start errors and the
// profile reload, with an injected clock.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "genport/request.h"
#include "image.h"
#include "temp_dir.h"

namespace {

std::vector<unsigned char> Block(std::uint32_t port, std::vector<unsigned char> data = {}) {
    std::vector<unsigned char> block;
    for (int k = 0; k < 4; ++k) block.push_back(static_cast<unsigned char>(port >> (8 * k)));
    for (unsigned char byte : data) block.push_back(byte);
    return block;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        image.SetClock([this] { return nowMs; });
        image.SetSink([this](const std::string &line) { messages.push_back(line); });
    }

    // A byte read of a chip register through write-index and read-data requests.
    int ChipRegister(std::uint8_t index) {
        const auto write = Block(0x295, {index});
        std::uint32_t returned = 99;
        if (image.Request(GENPORT_WRITE_BYTE, write.data(), 5, nullptr, 0, &returned) != 1) {
            return -1;
        }
        const auto read = Block(0x296);
        unsigned char out = 0;
        if (image.Request(GENPORT_READ_BYTE, read.data(), 4, &out, 1, &returned) != 1) return -1;
        return out;
    }

    void WriteProfile(const std::string &text, int secondsLater) {
        dir.Write("board.profile", text);
        // A distinct modification time, whatever the file system's resolution.
        std::filesystem::last_write_time(
            path(), std::filesystem::file_time_type::clock::now() +
                        std::chrono::seconds(secondsLater));
    }
    std::string path() const { return (dir / "board.profile").string(); }

    testsupport::TempDir dir;
    genport_sim::Image image;
    std::int64_t nowMs = 1000;
    std::vector<std::string> messages;
};

TEST_F(ImageTest, ServesWellFormedRequests) {
    ASSERT_EQ(image.Start(""), 0);
    std::uint32_t returned = 0;
    // PCI: write the address latch, read the bridge identity back in three widths.
    const auto latch = Block(0xCF8, {0x00, 0x38, 0x00, 0x80});  // bus 0, device 7, function 0
    EXPECT_EQ(image.Request(GENPORT_WRITE_DWORD, latch.data(), 8, nullptr, 0, &returned), 1);
    EXPECT_EQ(returned, 0u);
    const auto data = Block(0xCFC);
    std::array<unsigned char, 4> out{};
    EXPECT_EQ(image.Request(GENPORT_READ_DWORD, data.data(), 4, out.data(), 4, &returned), 1);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out, (std::array<unsigned char, 4>{0x86, 0x80, 0x10, 0x71}));
    out = {};
    EXPECT_EQ(image.Request(GENPORT_READ_WORD, data.data(), 4, out.data(), 2, &returned), 1);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out, (std::array<unsigned char, 4>{0x86, 0x80, 0, 0}));
    out = {};
    EXPECT_EQ(image.Request(GENPORT_READ_BYTE, data.data(), 4, out.data(), 1, &returned), 1);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(out, (std::array<unsigned char, 4>{0x86, 0, 0, 0}));
    EXPECT_EQ(ChipRegister(0x58), 0x30);
}

TEST_F(ImageTest, RefusesMalformedRequestsAndLeavesTheOutputAlone) {
    ASSERT_EQ(image.Start(""), 0);
    const auto port = Block(0x296);
    const auto write5 = Block(0x295, {0x58});
    const auto write8 = Block(0xCF8, {0, 0, 0, 0x80});
    const auto wide = Block(0x10296);  // not a zero-extended 16-bit port
    struct Case {
        const char *what;
        std::uint32_t code;
        const void *input;
        std::uint32_t inputLength;
        std::uint32_t outputLength;
        bool withOutput;
    } cases[] = {
        {"unknown code", 0x9C406410, port.data(), 4, 1, true},
        {"word write code", 0x9C40A444, write5.data(), 6, 0, false},
        {"read byte, input 5", GENPORT_READ_BYTE, write5.data(), 5, 1, true},
        {"read byte, input 3", GENPORT_READ_BYTE, port.data(), 3, 1, true},
        {"read byte, output 2", GENPORT_READ_BYTE, port.data(), 4, 2, true},
        {"read word, output 4", GENPORT_READ_WORD, port.data(), 4, 4, true},
        {"read dword, output 2", GENPORT_READ_DWORD, port.data(), 4, 2, true},
        {"read byte, no output block", GENPORT_READ_BYTE, port.data(), 4, 1, false},
        {"read byte, no input block", GENPORT_READ_BYTE, nullptr, 4, 1, true},
        {"write byte, input 4", GENPORT_WRITE_BYTE, write5.data(), 4, 0, false},
        {"write byte, input 8", GENPORT_WRITE_BYTE, write8.data(), 8, 0, false},
        {"write byte, output 1", GENPORT_WRITE_BYTE, write5.data(), 5, 1, true},
        {"write dword, input 5", GENPORT_WRITE_DWORD, write5.data(), 5, 0, false},
        {"port above 0xFFFF", GENPORT_READ_BYTE, wide.data(), 4, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::array<unsigned char, 4> out = {0xA5, 0xA5, 0xA5, 0xA5};
        std::uint32_t returned = 77;
        const auto before = image.BoardForTesting()->AccessCount();
        EXPECT_EQ(image.Request(c.code, c.input, c.inputLength, c.withOutput ? out.data() : nullptr,
                                c.outputLength, &returned),
                  0);
        EXPECT_EQ(out, (std::array<unsigned char, 4>{0xA5, 0xA5, 0xA5, 0xA5}));
        EXPECT_EQ(returned, 77u);
        EXPECT_EQ(image.BoardForTesting()->AccessCount(), before);
    }
}

TEST_F(ImageTest, NothingIsServedBeforeStartOrAfterStop) {
    const auto port = Block(0x296);
    unsigned char out = 0x5A;
    std::uint32_t returned = 0;
    EXPECT_EQ(image.Request(GENPORT_READ_BYTE, port.data(), 4, &out, 1, &returned), 0);
    ASSERT_EQ(image.Start(""), 0);
    image.Stop();
    EXPECT_FALSE(image.Running());
    EXPECT_EQ(image.Request(GENPORT_READ_BYTE, port.data(), 4, &out, 1, &returned), 0);
    EXPECT_EQ(out, 0x5A);
}

TEST_F(ImageTest, FaultsFailTheirRequestsOnly) {
    const struct {
        const char *profile;
        bool readsFail;
        bool writesFail;
    } cases[] = {
        {"fault.read = on\n", true, false},
        {"fault.write = on\n", false, true},
        {"fault.read = on\nfault.write = on\n", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        WriteProfile(c.profile, 0);
        ASSERT_EQ(image.Start(path()), 0);
        const auto write = Block(0x295, {0x58});
        const auto read = Block(0x296);
        unsigned char out = 0x5A;
        std::uint32_t returned = 0;
        EXPECT_EQ(image.Request(GENPORT_WRITE_BYTE, write.data(), 5, nullptr, 0, &returned),
                  c.writesFail ? 0 : 1);
        EXPECT_EQ(image.Request(GENPORT_READ_BYTE, read.data(), 4, &out, 1, &returned),
                  c.readsFail ? 0 : 1);
        if (c.readsFail) {
            EXPECT_EQ(out, 0x5A);
        }
        // The description counts the refused requests, for readers to notice.
        const int refused = int{c.readsFail} + int{c.writesFail};
        EXPECT_NE(image.Describe().find("\nfailed\t" + std::to_string(refused) + "\n"),
                  std::string::npos)
            << image.Describe();
        image.Stop();
    }
}

TEST_F(ImageTest, StartFailsOnMissingOrBadProfiles) {
    EXPECT_EQ(image.Start((dir / "missing.profile").string()), 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find((dir / "missing.profile").string()), std::string::npos);
    WriteProfile("fan.cpu = 4500\n\nfan.cha = -1\n", 0);
    EXPECT_EQ(image.Start(path()), 13);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "GenPort.sys: board profile " + path() +
                               ":3: bad value '-1' for 'fan.cha' (expected rpm 0..1000000)");
    EXPECT_FALSE(image.Running());
}

TEST_F(ImageTest, ReloadsAChangedProfileAtMostEveryTwoHundredMilliseconds) {
    WriteProfile("fan.cpu = 4500\n", 0);
    ASSERT_EQ(image.Start(path()), 0);
    EXPECT_EQ(ChipRegister(0x28), 150);
    WriteProfile("fan.cpu = 0\n", 5);
    nowMs += 199;
    EXPECT_EQ(ChipRegister(0x28), 150);  // not looked at yet
    nowMs += 1;
    EXPECT_EQ(ChipRegister(0x28), 255);  // the fan has stopped
    // A bad new version is reported once and the running board stays.
    WriteProfile("fan.cpu = 3000\nfan.cha = many\n", 10);
    nowMs += 200;
    EXPECT_EQ(ChipRegister(0x28), 255);
    nowMs += 200;
    EXPECT_EQ(ChipRegister(0x28), 255);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GenPort.sys: board profile not reloaded, keeping the previous one: " +
                               path() + ":2: bad value 'many' for 'fan.cha' (expected rpm 0..1000000)");
    WriteProfile("fan.cpu = 3000\n", 15);
    nowMs += 200;
    EXPECT_EQ(ChipRegister(0x28), 225);
}

TEST_F(ImageTest, TheBuiltInBoardIsNeverReloaded) {
    ASSERT_EQ(image.Start(""), 0);
    nowMs += 10000;
    EXPECT_EQ(ChipRegister(0x58), 0x30);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
