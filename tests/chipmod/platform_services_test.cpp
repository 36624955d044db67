// What the chip module's driver route stands on under posix: the service
// registry and devices of the driver host (genport/host), with the error
// numbers callers rely on and the image lifecycle behind them; and the
// platform layer's message sink, clock and port bus.
#include <cstdio>

#include "chipmod_fixture.h"
#include "platform/device.h"

namespace {

using namespace chiptest;

class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override { RemoveServiceIfAny("GenPortTest"); }

    platform::SystemError error = 0;
    platform::ServiceHandle registry = platform::OpenServiceRegistry(&error);
    RecordingImage image{RECORDING_IMAGE};
};

TEST_F(RegistryTest, ServiceLifecycleAndItsErrorNumbers) {
    ASSERT_TRUE(registry);
    EXPECT_FALSE(platform::OpenServiceByName(registry, "GenPortTest", &error));
    EXPECT_EQ(error, platform::kErrorServiceDoesNotExist);

    const auto service =
        platform::CreateKernelDriverService(registry, "GenPortTest", image.ImagePath(), &error);
    ASSERT_TRUE(service);
    EXPECT_FALSE(
        platform::CreateKernelDriverService(registry, "GenPortTest", image.ImagePath(), &error));
    EXPECT_EQ(error, platform::kErrorServiceExists);

    EXPECT_EQ(platform::StopService(service), platform::kErrorServiceNotActive);
    EXPECT_EQ(platform::StartService(service), platform::kErrorNone);
    EXPECT_EQ(platform::StartService(service), platform::kErrorServiceAlreadyRunning);
    EXPECT_EQ(image.starts(), 1);

    EXPECT_EQ(platform::DeleteService(service), platform::kErrorNone);
    EXPECT_EQ(platform::DeleteService(service), platform::kErrorServiceMarkedForDelete);
    EXPECT_TRUE(ServiceExists("GenPortTest")) << "a running service stays until stopped";
    EXPECT_EQ(platform::StopService(service), platform::kErrorNone);
    EXPECT_EQ(image.stops(), 1);
    EXPECT_FALSE(ServiceExists("GenPortTest"));
}

TEST_F(RegistryTest, StartFailuresReportTheSystemErrorNumber) {
    platform::SystemError ignored = 0;
    const auto missing = platform::CreateKernelDriverService(registry, "GenPortTest",
                                                             image.Directory() + "nothing.sys",
                                                             &ignored);
    EXPECT_EQ(platform::StartService(missing), platform::kErrorFileNotFound);
    EXPECT_EQ(platform::DeleteService(missing), platform::kErrorNone);
    EXPECT_FALSE(ServiceExists("GenPortTest"));

    const auto relative =
        platform::CreateKernelDriverService(registry, "GenPortTest", "GenPort.sys", &ignored);
    EXPECT_EQ(platform::StartService(relative), platform::kErrorFileNotFound)
        << "images load by absolute path only";
    platform::DeleteService(relative);

    testsupport::TempDir dir;
    dir.Write("GenPort.sys", "not a shared object");
    const auto garbage = platform::CreateKernelDriverService(
        registry, "GenPortTest", (dir / "GenPort.sys").string(), &ignored);
    EXPECT_EQ(platform::StartService(garbage), platform::kErrorBadExeFormat);
    platform::DeleteService(garbage);

    image.setStartError(5);
    const auto refusing =
        platform::CreateKernelDriverService(registry, "GenPortTest", image.ImagePath(), &ignored);
    EXPECT_EQ(platform::StartService(refusing), 5u);
    EXPECT_FALSE(platform::OpenDevice("\\\\.\\GenPortTest", &error));
    platform::DeleteService(refusing);
}

TEST_F(RegistryTest, TheDeviceServesRequestsOnlyWhileItsServiceRuns) {
    const auto service =
        platform::CreateKernelDriverService(registry, "GenPortTest", image.ImagePath(), &error);
    EXPECT_FALSE(platform::OpenDevice("\\\\.\\GenPortTest", &error)) << "not started yet";
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    ASSERT_EQ(platform::StartService(service), platform::kErrorNone);
    EXPECT_FALSE(platform::OpenDevice("GenPortTest", &error)) << "only device paths";

    auto device = platform::OpenDevice("\\\\.\\GenPortTest", &error);
    ASSERT_TRUE(device);
    // Read the PIIX4's IDs at device 7 of the recording image's board.
    const std::uint8_t address[8] = {0xF8, 0x0C, 0, 0, 0x00, 0x38, 0x00, 0x80};
    std::uint32_t returned = 99;
    EXPECT_TRUE(device.Control(0x9C40A448u, address, 8, nullptr, 0, &returned));
    const std::uint8_t port[4] = {0xFC, 0x0C, 0, 0};
    std::uint8_t out[4] = {};
    EXPECT_TRUE(device.Control(0x9C406408u, port, 4, out, 4, &returned));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24,
              0x71108086u);

    ASSERT_EQ(platform::StopService(service), platform::kErrorNone);
    out[0] = 0xAB;
    EXPECT_FALSE(device.Control(0x9C406408u, port, 4, out, 4, &returned))
        << "a stopped driver serves nothing";
    EXPECT_EQ(out[0], 0xAB);
    device.Close();
    EXPECT_FALSE(device.Control(0x9C406408u, port, 4, out, 4, &returned));
}

TEST(MessageSink, InstalledSinkReceivesMessagesAndTheSystemSinkWritesOneLine) {
    CapturingSink capture;
    platform::MessageSink *previous = platform::InstallMessageSink(&capture);
    platform::ShowMessage("text", "caption");
    platform::ShowMessage("no title", std::nullopt);
    EXPECT_EQ(capture.messages,
              (std::vector<Message>{{"text", "caption"}, {"no title", std::nullopt}}));
    EXPECT_EQ(platform::InstallMessageSink(previous), &capture);

    testing::internal::CaptureStderr();
    platform::SystemMessageSink().Show("failure: StartService func. ErrCode=2L\n", std::nullopt);
    platform::SystemMessageSink().Show("Failure: Open SCManager", "Error");
    platform::SystemMessageSink().Show("two\nlines", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failure: StartService func. ErrCode=2L\n"
              "Error: Failure: Open SCManager\n"
              "two lines\n");
}

TEST(SystemClock, NeverGoesBackwards) {
    platform::Clock &clock = platform::SystemClock();
    std::uint64_t last = clock.NowMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = clock.NowMilliseconds();
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(ProcessorPortBus, WithoutThePrivilegeReadsAllOnesAndWritesNothing) {
    // These machines grant no port privilege, and the test never asks for it:
    // the bus must then stay harmless instead of faulting.
    platform::PortBus &bus = platform::ProcessorPortBus();
    EXPECT_EQ(bus.In(0x80, platform::PortWidth::Byte), 0xFFu);
    EXPECT_EQ(bus.In(0xCFC, platform::PortWidth::Word), 0xFFFFu);
    EXPECT_EQ(bus.In(0xCFC, platform::PortWidth::Dword), 0xFFFFFFFFu);
    bus.Out(0x80, platform::PortWidth::Byte, 0);
}

}  // namespace
