// Opening and closing the access route: the driver service's installation
// and removal, their error numbers, the messages and the codes.
#include <sys/stat.h>

#include "chip_access.h"
#include "chipmod_fixture.h"
#include "driver_service.h"
#include "genport/request.h"
#include "module_state.h"
#include "platform/device.h"

namespace {

using namespace chiptest;

class ServiceTest : public ChipModuleTest {
protected:
    void SetUp() override {
        ChipModuleTest::SetUp();
        chipmod::seams::SetSystemVersion(kNtVersion);
        chipmod::seams::SetModuleDirectory(image.Directory());
    }

    platform::ServiceHandle Registry() {
        platform::SystemError error = 0;
        return platform::OpenServiceRegistry(&error);
    }

    RecordingImage image{RECORDING_IMAGE};
};

TEST_F(ServiceTest, OpenInstallsAndStartsTheServiceAndCloseRemovesIt) {
    EXPECT_FALSE(ServiceExists("GenPort"));
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), 1);
    EXPECT_TRUE(ServiceExists("GenPort"));
    EXPECT_EQ(image.starts(), 1);
    // The device is open: a port read reaches the image.
    chipmod::ReadPortWord(0xCFC);
    EXPECT_EQ(image.count(), 1u);

    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_EQ(image.stops(), 1);
    EXPECT_FALSE(ServiceExists("GenPort")) << "stopped and deleted";
    EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), 1) << "the kind keeps its value";
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);
}

TEST_F(ServiceTest, AnAlreadyInstalledServiceIsOpenedAndStarted) {
    platform::SystemError error = 0;
    ASSERT_TRUE(platform::CreateKernelDriverService(Registry(), "GenPort", image.ImagePath(),
                                                    &error));
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(image.starts(), 1);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_FALSE(ServiceExists("GenPort"));
}

TEST_F(ServiceTest, AnAlreadyRunningServiceCountsAsStarted) {
    platform::SystemError error = 0;
    const auto service =
        platform::CreateKernelDriverService(Registry(), "GenPort", image.ImagePath(), &error);
    ASSERT_TRUE(service);
    ASSERT_EQ(platform::StartService(service), platform::kErrorNone);
    ASSERT_EQ(platform::StartService(service), platform::kErrorServiceAlreadyRunning);

    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(image.starts(), 1) << "not started a second time";
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_FALSE(ServiceExists("GenPort"));
}

// No image beside the module, or something else in its place: the start
// error says which (2 missing, 336 a directory, 222 a named pipe, 193 a
// file that cannot be loaded, here a truncated image that would fault once
// mapped), and the code stays 0.
TEST_F(ServiceTest, AMissingOrDamagedImageShowsTheStartErrorAndLeavesTheCodeAtZero) {
    const struct {
        const char *kind;
        const char *message;
    } cases[] = {
        {"missing", "failure: StartService func. ErrCode=2L\n"},
        {"a directory", "failure: StartService func. ErrCode=336L\n"},
        {"a named pipe", "failure: StartService func. ErrCode=222L\n"},
        {"truncated", "failure: StartService func. ErrCode=193L\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        testsupport::TempDir dir;
        const std::string kind = c.kind;
        const auto file = dir / GENPORT_IMAGE_FILE;
        if (kind == "a directory") std::filesystem::create_directory(file);
        if (kind == "a named pipe") {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        if (kind == "truncated") {
            dir.CopyIn(SIM_IMAGE, GENPORT_IMAGE_FILE);
            std::filesystem::resize_file(file, 4096);
        }
        chipmod::seams::SetModuleDirectory(dir.str() + "/");
        sink.messages.clear();
        EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
        EXPECT_EQ(sink.messages, (std::vector<Message>{{c.message, std::nullopt}}));
        EXPECT_EQ(chipmod::TakeErrorCode(), 0);
        // The service stays registered with that image: remove it for the next case.
        platform::SystemError error = 0;
        EXPECT_EQ(platform::DeleteService(platform::OpenServiceByName(Registry(), "GenPort", &error)),
                  platform::kErrorNone);
    }
}

TEST_F(ServiceTest, AnImageThatRefusesToStartShowsItsErrorNumber) {
    image.setStartError(13);
    EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
    EXPECT_EQ(sink.messages,
              (std::vector<Message>{{"failure: StartService func. ErrCode=13L\n", std::nullopt}}));
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);
}

TEST_F(ServiceTest, AServiceThatCannotBeCreatedShowsCreateServiceFailure) {
    // A running service marked for deletion keeps its name taken (1072).
    platform::SystemError error = 0;
    const auto service =
        platform::CreateKernelDriverService(Registry(), "GenPort", image.ImagePath(), &error);
    ASSERT_EQ(platform::StartService(service), platform::kErrorNone);
    ASSERT_EQ(platform::DeleteService(service), platform::kErrorNone);

    EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
    EXPECT_EQ(sink.messages, (std::vector<Message>{{"failure: CreateService", ""}}));
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);
    platform::StopService(service);
}

TEST(ServiceDevice, ADeviceFailsToOpenWhenNoDriverServesIt) {
    platform::SystemError error = 0;
    EXPECT_FALSE(platform::OpenDevice("\\\\.\\GenPort", &error));
    EXPECT_EQ(error, platform::kErrorFileNotFound);
}

TEST_F(ChipModuleTest, ADeviceThatDoesNotOpenSetsCode5AndKeepsTheServiceRunning) {
    RecordingImage deviceless(NODEVICE_IMAGE);
    chipmod::seams::SetSystemVersion(kNtVersion);
    chipmod::seams::SetModuleDirectory(deviceless.Directory());

    EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(deviceless.starts(), 1);
    EXPECT_TRUE(ServiceExists("GenPort"));
    EXPECT_EQ(chipmod::TakeErrorCode(), 5);
    EXPECT_EQ(chipmod::TakeErrorCode(), 0);

    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_EQ(deviceless.stops(), 1);
    EXPECT_FALSE(ServiceExists("GenPort"));
}

TEST_F(ServiceTest, ClosingWhenTheServiceIsGoneShowsTheReleaseFailure) {
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    RemoveServiceIfAny("GenPort");
    EXPECT_EQ(chipmod::CloseAccessRoute(), 0);
    EXPECT_EQ(sink.messages, (std::vector<Message>{{"failure: OpenService while releasing", ""}}));
    EXPECT_EQ(chipmod::TakeErrorCode(), 0) << "a failed close sets no code";
}

TEST_F(ServiceTest, ClosingAStoppedServiceFailsSilentlyAndKeepsIt) {
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    platform::SystemError error = 0;
    const auto service = platform::OpenServiceByName(Registry(), "GenPort", &error);
    ASSERT_EQ(platform::StopService(service), platform::kErrorNone);

    EXPECT_EQ(chipmod::CloseAccessRoute(), 0);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(ServiceExists("GenPort"));
}

TEST_F(ServiceTest, OpeningTwiceKeepsOneWorkingDevice) {
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(image.starts(), 1);
    chipmod::ReadPortWord(0xCFC);
    EXPECT_EQ(image.count(), 1u);
    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_FALSE(ServiceExists("GenPort"));
}

struct KindCase {
    const char *name;
    std::uint32_t version;
    std::uint8_t kind;
};

class OtherKindsTest : public ServiceTest, public ::testing::WithParamInterface<KindCase> {};

// The consumer family takes the direct route and the unsupported kind does
// nothing at all: neither installs a service.
TEST_P(OtherKindsTest, OpenAndCloseSucceedWithoutAService) {
    chipmod::seams::SetSystemVersion(GetParam().version);
    EXPECT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), GetParam().kind);
    EXPECT_FALSE(ServiceExists("GenPort"));
    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_EQ(image.starts(), 0);
    EXPECT_TRUE(sink.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKindsTest,
                         ::testing::Values(KindCase{"Win95Family", kWin95Version, 0},
                                           KindCase{"Win98", 0xC0000A04u, 0},
                                           KindCase{"Unsupported", kUnsupportedVersion, 255}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ServiceTest, EveryNtVersionTakesTheDriverRoute) {
    for (const std::uint32_t version : {0x00000004u, 0x00000003u, 0x0A280105u}) {
        chipmod::seams::SetSystemVersion(version);
        EXPECT_EQ(chipmod::OpenAccessRoute(), 1) << std::hex << version;
        EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), 1);
        EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    }
}

TEST_F(ServiceTest, TheDriverImageLiesBesideTheModule) {
    EXPECT_EQ(chipmod::DriverImagePath(), image.Directory() + "GenPort.sys");
}

}  // namespace
