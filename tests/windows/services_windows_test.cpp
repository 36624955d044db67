// The win32 backend of the service registry, devices, clock, message sink
// and port bus, against the system's own service control manager (under
// Wine: the prefix's), and the chip module's driver route on top of them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef StartService  // the layer's own function of that name

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_service.h"
#include "genport/request.h"
#include "module_state.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/message_sink.h"
#include "platform/port_bus.h"
#include "platform/service.h"
#include "platform/version.h"
#include "seams.h"
#include "win_support.h"

namespace {

using wintest::RemoveService;
using wintest::ServiceExists;
using wintest::TempDir;

class CapturingSink : public platform::MessageSink {
public:
    struct Message {
        std::string text;
        std::optional<std::string> caption;
    };
    void Show(const std::string &text,
              const std::optional<std::string> &caption) noexcept override {
        messages.push_back({text, caption});
    }
    std::vector<Message> messages;
};

class Win32ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveService(name); }
    void TearDown() override { RemoveService(name); }

    const std::string name = "CorvaneTest" + std::to_string(GetCurrentProcessId());
    TempDir dir;
};

TEST_F(Win32ServiceTest, LifecycleAndTheErrorNumbersCallersActOn) {
    platform::SystemError error = 0;
    const auto registry = platform::OpenServiceRegistry(&error);
    ASSERT_TRUE(registry) << "error " << error;
    EXPECT_EQ(error, platform::kErrorNone);

    EXPECT_FALSE(platform::OpenServiceByName(registry, name, &error));
    EXPECT_EQ(error, platform::kErrorServiceDoesNotExist);

    const std::string image = dir / "missing.sys";
    auto service = platform::CreateKernelDriverService(registry, name, image, &error);
    ASSERT_TRUE(service) << "error " << error;
    EXPECT_FALSE(platform::CreateKernelDriverService(registry, name, image, &error));
    EXPECT_EQ(error, platform::kErrorServiceExists);
    const auto opened = platform::OpenServiceByName(registry, name, &error);
    ASSERT_TRUE(opened);

    // The image file does not exist: the start fails with the system's reason.
    EXPECT_NE(platform::StartService(opened), platform::kErrorNone);
    EXPECT_EQ(platform::StopService(opened), platform::kErrorServiceNotActive);
    EXPECT_EQ(platform::DeleteService(opened), platform::kErrorNone);
    service.Close();
    EXPECT_FALSE(static_cast<bool>(service));
}

TEST_F(Win32ServiceTest, ClosedHandlesFailEveryCall) {
    const platform::ServiceHandle none;
    platform::SystemError error = 0;
    EXPECT_NE(platform::StartService(none), platform::kErrorNone);
    EXPECT_NE(platform::StopService(none), platform::kErrorNone);
    EXPECT_NE(platform::DeleteService(none), platform::kErrorNone);
    EXPECT_FALSE(platform::OpenServiceByName(none, name, &error));
    EXPECT_NE(error, platform::kErrorNone);
}

TEST(Win32Device, AnAbsentDeviceIsNotFound) {
    platform::SystemError error = 0;
    platform::Device device = platform::OpenDevice("\\\\.\\CorvaneNoSuchDevice", &error);
    EXPECT_FALSE(static_cast<bool>(device));
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    std::uint8_t output[4] = {1, 2, 3, 4};
    std::uint32_t returned = 99;
    const std::uint32_t port = 0x295;
    EXPECT_FALSE(device.Control(GENPORT_READ_BYTE, &port, 4, output, 1, &returned));
    EXPECT_EQ(output[0], 1) << "a failed request leaves the output block";
}

TEST(Win32Clock, IsTheSystemTickCounter) {
    platform::Clock &clock = platform::SystemClock();
    const DWORD before = GetTickCount();
    const std::uint64_t now = clock.NowMilliseconds();
    const DWORD after = GetTickCount();
    const auto low = static_cast<DWORD>(now & 0xFFFFFFFFu);
    EXPECT_LE(static_cast<DWORD>(low - before), static_cast<DWORD>(after - before));
    std::uint64_t last = now;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t next = clock.NowMilliseconds();
        ASSERT_GE(next, last);
        last = next;
    }
    platform::WaitAtLeast(clock, 0);  // returns at once
}

TEST(Win32PortBus, TheNtFamilyGivesAProgramNoPorts) {
    ASSERT_EQ(platform::PlatformKindFromVersion(platform::SystemVersion()),
              platform::PlatformKind::NtFamily);
    EXPECT_EQ(platform::AcquirePortPrivilege(), 5u);
    platform::PortBus &bus = platform::ProcessorPortBus();
    // Executing the instructions here would fault: the bus answers like an
    // empty one instead.
    EXPECT_EQ(bus.In(0x295, platform::PortWidth::Byte), 0xFFu);
    EXPECT_EQ(bus.In(0xCFC, platform::PortWidth::Word), 0xFFFFu);
    EXPECT_EQ(bus.In(0xCFC, platform::PortWidth::Dword), 0xFFFFFFFFu);
    bus.Out(0x295, platform::PortWidth::Byte, 0x40);
    bus.Out(0xCF8, platform::PortWidth::Dword, 0x80000000u);
}

TEST(Win32MessageSink, AnInstalledSinkTakesEveryMessage) {
    CapturingSink sink;
    platform::MessageSink *previous = platform::InstallMessageSink(&sink);
    platform::ShowMessage("outp() err!", "");
    platform::ShowMessage("failure: StartService func. ErrCode=2L\n", std::nullopt);
    EXPECT_EQ(platform::InstallMessageSink(previous), &sink);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "outp() err!");
    EXPECT_EQ(sink.messages[0].caption, std::optional<std::string>(""));
    EXPECT_EQ(sink.messages[1].caption, std::nullopt);
}

// The chip module's driver route on the system's service control manager.
class ChipmodWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        chipmod::seams::ResetModule();
        chipmod::seams::SetMessageSink(&sink);
        RemoveService(GENPORT_SERVICE_NAME);
    }
    void TearDown() override {
        chipmod::seams::ResetModule();
        RemoveService(GENPORT_SERVICE_NAME);
    }
    CapturingSink sink;
    TempDir dir;
};

TEST_F(ChipmodWindowsTest, TheDriverImageLiesBesideTheModule) {
    // Linked into this program, the module is the program itself.
    EXPECT_EQ(chipmod::DriverImagePath(), wintest::ProgramDirectory() + "GenPort.sys");
}

TEST_F(ChipmodWindowsTest, AMissingDriverImageFailsTheStartWithTheSystemsNumber) {
    chipmod::seams::SetModuleDirectory(dir.path());
    EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
    EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), 1u);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(sink.messages[0].text,
                                 std::regex("failure: StartService func\\. ErrCode=[1-9][0-9]*L\n")))
        << sink.messages[0].text;
    EXPECT_EQ(sink.messages[0].caption, std::nullopt) << "the system's default title";
    EXPECT_EQ(chipmod::TakeErrorCode(), 0) << "a service failure sets no code";
    EXPECT_TRUE(ServiceExists(GENPORT_SERVICE_NAME)) << "installed, not started";

    // Installed already: the second open reuses the service and fails alike.
    EXPECT_EQ(chipmod::OpenAccessRoute(), 0);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1].text, sink.messages[0].text);
}

TEST_F(ChipmodWindowsTest, TheWindows95FamilyTouchesNoService) {
    chipmod::seams::SetSystemVersion(0x80000004u);
    chipmod::seams::SetModuleDirectory(dir.path());
    EXPECT_EQ(chipmod::OpenAccessRoute(), 1);
    EXPECT_EQ(chipmod::seams::CurrentPlatformKind(), 0u);
    EXPECT_FALSE(ServiceExists(GENPORT_SERVICE_NAME));
    EXPECT_EQ(chipmod::CloseAccessRoute(), 1);
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
