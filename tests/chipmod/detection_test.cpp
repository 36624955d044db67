// South-bridge detection, chip recognition and bank selection, on both
// routes over the simulated board: the direct route through the port-bus
// seam, the driver route through the service registry and GenPort.sys.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "chip_access.h"
#include "chipmod_fixture.h"
#include "detection.h"
#include "driver_service.h"
#include "module_state.h"
#include "sim/board.h"

namespace {

using namespace chiptest;

enum class Route { Direct, Driver };

void PrintTo(Route route, std::ostream *os) { *os << (route == Route::Direct ? "direct" : "driver"); }

std::string RouteName(Route route) { return route == Route::Direct ? "Direct" : "Driver"; }

// The module opened on one route over a board described by a profile.
class BoardRoute {
public:
    BoardRoute(Route route, const std::string &profileText) {
        if (route == Route::Direct) {
            auto profile = sim::ParseProfile(profileText, "test profile");
            EXPECT_TRUE(profile.ok()) << (profile.ok() ? "" : profile.error());
            if (profile) profile->jitter = false;
            board_ = std::make_unique<sim::Board>(profile.value_or(sim::DefaultProfile()));
            bus_ = std::make_unique<LoggingBus>(*board_);
            chipmod::seams::SetSystemVersion(kWin95Version);
            chipmod::seams::SetPortBus(bus_.get());
        } else {
            dir_.Write("board.profile", profileText);
            setenv("CORVANE_BOARD", (dir_ / "board.profile").c_str(), 1);
            chipmod::seams::SetSystemVersion(kNtVersion);
            chipmod::seams::SetModuleDirectory(
                std::filesystem::path(SIM_IMAGE).parent_path().string() + "/");
        }
        opened_ = chipmod::OpenAccessRoute();
    }
    ~BoardRoute() {
        chipmod::CloseAccessRoute();
        unsetenv("CORVANE_BOARD");
    }

    bool Opened() const { return opened_ == 1; }
    // The direct route's log of bus accesses (nullptr on the driver route).
    LoggingBus *Bus() const { return bus_.get(); }

private:
    testsupport::TempDir dir_;
    std::unique_ptr<sim::Board> board_;
    std::unique_ptr<LoggingBus> bus_;
    std::int32_t opened_ = 0;
};

struct DetectCase {
    const char *name;
    const char *profile;
    std::int32_t result;
    std::int16_t bridgeType;
    std::uint16_t smbusBase;
    std::int32_t chipId;
    const char *busName;  // nullptr: left as it was
    std::int32_t code;
    std::uint16_t gpoPort;
};

void PrintTo(const DetectCase &c, std::ostream *os) { *os << c.name; }

const DetectCase kDetectCases[] = {
    {"Piix4", "bridge = piix4\nsmbus.base = 0x5000\npm.base = 0x800\n", 1, 2, 0x5000, 0x30,
     "Intel W78x", 0, 0x834},
    {"ViaRevision0F",
     "bridge = via596\nbridge.revision = 0x0F\nsmbus.base = 0xE800\npm.base = 0x4000\n", 1, 2,
     0xE800, 0x30, "Via W78x", 0, 0x4034},
    {"ViaRevision10",
     "bridge = via596\nbridge.revision = 0x10\nsmbus.base = 0xE800\npm.base = 0x4000\n", 1, 2,
     0xE800, 0x30, "Via W78x", 0, 0x4034},
    {"BridgeAtDevice4", "bridge.device = 4\nsmbus.base = 0x5000\npm.base = 0x800\n", 1, 2, 0x5000,
     0x30, "Intel W78x", 0, 0x834},
    {"Chip10", "chip = 0x10\nsmbus.base = 0x5000\npm.base = 0x800\n", 1, 2, 0x5000, 0x10,
     "Intel W78x", 0, 0x834},
    {"Chip11", "chip = 0x11\nsmbus.base = 0x5000\npm.base = 0x800\n", 1, 2, 0x5000, 0x11,
     "Intel W78x", 0, 0x834},
    {"Chip90IsSignExtendedAndRefused", "chip = 0x90\nsmbus.base = 0x5000\npm.base = 0x800\n", 0,
     2, 0x5000, 0xFF90, "Intel W78x", 1, 0x834},
    {"AbsentChipRefused", "chip = absent\nsmbus.base = 0x5000\npm.base = 0x800\n", 0, 2, 0x5000,
     0xFFFF, "Intel W78x", 1, 0x834},
    {"NoBridge", "bridge = none\npm.base = 0x800\n", 0, 0, 0xFFFF, 0, nullptr, 6, 0x434},
};

class DetectionTest
    : public ChipModuleTest,
      public ::testing::WithParamInterface<std::tuple<Route, DetectCase>> {};

TEST_P(DetectionTest, InitialFillsTheRecordAndSetsTheCode) {
    const auto &[route, c] = GetParam();
    BoardRoute board(route, c.profile);
    ASSERT_TRUE(board.Opened());

    HardwareInfo info{};
    info.BridgeType = 77;
    info.SmbusBase = 0x1234;
    info.ChipId = 0x5555;
    std::strcpy(info.BusName, "preset name");

    EXPECT_EQ(chipmod::Initial(&info), c.result);
    EXPECT_EQ(info.BridgeType, c.bridgeType);
    EXPECT_EQ(info.SmbusBase, c.smbusBase);
    EXPECT_EQ(info.ChipId, c.chipId);
    EXPECT_STREQ(info.BusName, c.busName != nullptr ? c.busName : "preset name");
    EXPECT_EQ(chipmod::GeneralPurposeOutputPort(), c.gpoPort);
    EXPECT_EQ(chipmod::TakeErrorCode(), c.code);
    EXPECT_EQ(chipmod::TakeErrorCode(), 0) << "reading the code clears it";
    EXPECT_TRUE(sink.messages.empty());
}

TEST_P(DetectionTest, InitialBWritesTheCallersRecordAndBufferOnlyOnSuccess) {
    const auto &[route, c] = GetParam();
    BoardRoute board(route, c.profile);
    ASSERT_TRUE(board.Opened());

    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "No Matched Chip");
    char before[sizeof buffer];
    std::memcpy(before, buffer, sizeof buffer);
    HardwareInfoB info{77, 0x1234, 0x5555, buffer};

    EXPECT_EQ(chipmod::InitialB(&info), c.result);
    EXPECT_EQ(info.BusName, buffer);
    if (c.result == 1) {
        EXPECT_EQ(info.BridgeType, c.bridgeType);
        EXPECT_EQ(info.SmbusBase, c.smbusBase);
        EXPECT_EQ(info.ChipId, c.chipId);
        EXPECT_STREQ(buffer, c.busName);
        // The name and its NUL, nothing beyond.
        const std::size_t used = std::strlen(c.busName) + 1;
        EXPECT_EQ(std::memcmp(buffer + used, before + used, sizeof buffer - used), 0);
    } else {
        EXPECT_EQ(info.BridgeType, 77);
        EXPECT_EQ(info.SmbusBase, 0x1234);
        EXPECT_EQ(info.ChipId, 0x5555);
        EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0);
    }
    EXPECT_EQ(chipmod::TakeErrorCode(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    BothRoutes, DetectionTest,
    ::testing::Combine(::testing::Values(Route::Direct, Route::Driver),
                       ::testing::ValuesIn(kDetectCases)),
    [](const ::testing::TestParamInfo<DetectionTest::ParamType> &p) {
        return RouteName(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
    });

TEST_F(ChipModuleTest, ABridgeAtDevice4TakesThePowerManagementBaseFromDevice7) {
    BoardRoute board(Route::Direct, "bridge.device = 4\npm.base = 0x800\n");
    HardwareInfo info{};
    ASSERT_EQ(chipmod::Initial(&info), 1);

    // The scan stops at device 4; the SMBus base comes from device 4,
    // function 3, register 0x90; the power-management base from device 7.
    std::vector<std::uint32_t> addresses;
    for (const BusAccess &a : board.Bus()->log)
        if (a.write && a.port == 0xCF8) addresses.push_back(a.value);
    const std::vector<std::uint32_t> expected = {0x80000000u, 0x80000800u, 0x80001000u,
                                                 0x80001800u, 0x80002000u, 0x80002390u,
                                                 0x80003B40u};
    EXPECT_EQ(addresses, expected);
}

TEST_F(ChipModuleTest, NullRecordsAreRefusedWithoutTouchingAnything) {
    BoardRoute board(Route::Direct, "bridge = piix4\n");
    EXPECT_EQ(chipmod::Initial(nullptr), 0);
    EXPECT_EQ(chipmod::InitialB(nullptr), 0);
    HardwareInfoB noBuffer{77, 0x1234, 0x5555, nullptr};
    EXPECT_EQ(chipmod::InitialB(&noBuffer), 0);
    EXPECT_EQ(noBuffer.BridgeType, 77);
    EXPECT_EQ(noBuffer.SmbusBase, 0x1234);
    EXPECT_EQ(noBuffer.ChipId, 0x5555);
    EXPECT_TRUE(board.Bus()->log.empty()) << "no port was touched";
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);
}

TEST_F(ChipModuleTest, ACodeStaysPendingUntilReadAndANewFailureOverwritesIt) {
    {
        BoardRoute board(Route::Direct, "bridge = none\n");
        HardwareInfo info{};
        EXPECT_EQ(chipmod::Initial(&info), 0);
    }
    {
        BoardRoute board(Route::Direct, "chip = absent\n");
        HardwareInfo info{};
        EXPECT_EQ(chipmod::Initial(&info), 0);
        EXPECT_EQ(chipmod::Initial(&info), 0);
    }
    {
        BoardRoute board(Route::Direct, "bridge = piix4\n");
        HardwareInfo info{};
        EXPECT_EQ(chipmod::Initial(&info), 1);  // success does not clear it
    }
    EXPECT_EQ(chipmod::TakeErrorCode(), 1);
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);
}

struct BankCase {
    std::uint8_t before;
    std::uint8_t bank;
    std::uint8_t after;
};

void PrintTo(const BankCase &c, std::ostream *os) {
    *os << int(c.before) << " + bank " << int(c.bank);
}

class BankSelectionTest : public ChipModuleTest,
                          public ::testing::WithParamInterface<std::tuple<Route, BankCase>> {};

TEST_P(BankSelectionTest, KeepsBits7To3) {
    const auto &[route, c] = GetParam();
    BoardRoute board(route, "bridge = piix4\n");
    ASSERT_TRUE(board.Opened());
    chipmod::WriteChipRegister(catalog::chip::kBankSelectRegister, c.before);
    ASSERT_EQ(chipmod::ReadChipRegister(catalog::chip::kBankSelectRegister), c.before);

    if (board.Bus() != nullptr) board.Bus()->log.clear();
    chipmod::SelectBank(c.bank);
    if (board.Bus() != nullptr) {
        // Index, read, write: the index port is not written a second time.
        const std::vector<BusAccess> expected = {
            {true, 0x295, 1, 0x4E}, {false, 0x296, 1, c.before}, {true, 0x296, 1, c.after}};
        EXPECT_EQ(board.Bus()->log, expected);
    }
    EXPECT_EQ(chipmod::ReadChipRegister(catalog::chip::kBankSelectRegister), c.after);
}

INSTANTIATE_TEST_SUITE_P(BothRoutes, BankSelectionTest,
                         ::testing::Combine(::testing::Values(Route::Direct, Route::Driver),
                                            ::testing::Values(BankCase{0x80, 1, 0x81},
                                                              BankCase{0x87, 0, 0x80},
                                                              BankCase{0xF8, 5, 0xFD},
                                                              BankCase{0x02, 2, 0x02})),
                         [](const auto &p) {
                             const BankCase &c = std::get<1>(p.param);
                             return RouteName(std::get<0>(p.param)) + "_" +
                                    std::to_string(c.before) + "_bank" + std::to_string(c.bank);
                         });

}  // namespace
