// The built libchipmod.so end to end: loaded from a directory of its own with
// the simulated board's GenPort.sys beside it, driven through its exports.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sensor_api.h"
#include "temp_dir.h"

namespace {

// A private copy of the chip module (and, when asked, the driver image) in a
// fresh directory, so every test starts from a freshly loaded module.
class LoadedModule {
public:
    explicit LoadedModule(bool withImage, const std::string &profile = "") {
        dir_.CopyIn(CHIPMOD_LIB, "libchipmod.so");
        if (withImage) dir_.CopyIn(SIM_IMAGE, "GenPort.sys");
        if (!profile.empty()) {
            dir_.Write("board.profile", profile);
            setenv("CORVANE_BOARD", (dir_ / "board.profile").c_str(), 1);
        }
        handle_ = dlopen((dir_ / "libchipmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~LoadedModule() {
        if (handle_ != nullptr) dlclose(handle_);
        unsetenv("CORVANE_BOARD");
    }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    template <typename Fn>
    Fn Get(const char *name) const {
        void *address = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Fn>(address);
    }

    std::int32_t Open() const { return Get<decltype(&HW_OpenDevFile)>("HW_OpenDevFile")(); }
    std::int32_t Close() const { return Get<decltype(&HW_CloseDevFile)>("HW_CloseDevFile")(); }
    std::int32_t ErrorCode() const {
        return Get<decltype(&HW_GetErrorCode)>("HW_GetErrorCode")();
    }
    std::int32_t InitialB(HardwareInfoB *info) const {
        return Get<decltype(&HWB_Initial)>("HWB_Initial")(info);
    }
    std::int32_t Initial(HardwareInfo *info) const {
        return Get<decltype(&HW_Initial)>("HW_Initial")(info);
    }
    std::int32_t InPortB(std::uint16_t port) const {
        return Get<decltype(&HWB_InPortB)>("HWB_InPortB")(port);
    }
    std::int32_t OutPortB(std::uint16_t port, std::uint8_t value) const {
        return Get<decltype(&HWB_OutPortB)>("HWB_OutPortB")(port, value);
    }

private:
    testsupport::TempDir dir_;
    void *handle_ = nullptr;
};

TEST(ChipModule, OpensDetectsAndClosesOnTheSimulatedBoard) {
    LoadedModule module(true, "bridge = via596\nbridge.revision = 0x0F\nsmbus.base = 0xE800\n");
    ASSERT_EQ(module.Open(), 1);

    char name[16] = "No Matched Chip";
    HardwareInfoB info{0, 0, 0, name};
    ASSERT_EQ(module.InitialB(&info), 1);
    EXPECT_EQ(info.BridgeType, 2);
    EXPECT_EQ(info.SmbusBase, 0xE800);
    EXPECT_EQ(info.ChipId, 0x30);
    EXPECT_STREQ(name, "Via W78x");

    // The raw byte calls reach the chip: select bank 2 by hand, read it back.
    EXPECT_EQ(module.OutPortB(0x295, 0x4E), 1);
    EXPECT_EQ(module.OutPortB(0x296, 0x82), 1);
    EXPECT_EQ(module.InPortB(0x296), 0x82);

    EXPECT_EQ(module.Close(), 1);
    EXPECT_EQ(module.ErrorCode(), 0);
}

TEST(ChipModule, NoBridgeLeavesTheRecordAloneWithCode6) {
    LoadedModule module(true, "bridge = none\n");
    ASSERT_EQ(module.Open(), 1);
    char name[16] = "No Matched Chip";
    HardwareInfoB info{11, 22, 33, name};
    EXPECT_EQ(module.InitialB(&info), 0);
    EXPECT_EQ(info.BridgeType, 11);
    EXPECT_EQ(info.SmbusBase, 22);
    EXPECT_EQ(info.ChipId, 33);
    EXPECT_STREQ(name, "No Matched Chip");
    EXPECT_EQ(module.ErrorCode(), 6);
    EXPECT_EQ(module.ErrorCode(), 0);
    EXPECT_EQ(module.Close(), 1);
}

TEST(ChipModule, AnUnknownChipIsRefusedWithCode1) {
    LoadedModule module(true, "chip = 0x90\n");
    ASSERT_EQ(module.Open(), 1);
    HardwareInfo info{};
    EXPECT_EQ(module.Initial(&info), 0);
    EXPECT_EQ(info.ChipId, 0xFF90);
    EXPECT_STREQ(info.BusName, "Intel W78x");
    EXPECT_EQ(module.ErrorCode(), 1);
    EXPECT_EQ(module.Close(), 1);
}

TEST(ChipModule, WithoutGenPortSysTheStartFailsWithError2AndNoCode) {
    LoadedModule module(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(module.Open(), 0);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("failure: StartService func. ErrCode=2L"), std::string::npos) << shown;
    EXPECT_EQ(module.ErrorCode(), 0);
}

TEST(ChipModule, BeforeOpeningAByteWriteShowsOutpErrAndStillAnswers1) {
    LoadedModule module(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(module.OutPortB(0x295, 0x4E), 1);
    EXPECT_EQ(module.InPortB(0x296), 0);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, "outp() err!\n");
}

}  // namespace
