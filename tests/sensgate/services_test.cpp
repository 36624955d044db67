// The document opener and the power-off path, through their seams.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/document.h"
#include "platform/version.h"
#include "services.h"
#include "temp_dir.h"

namespace {

using platform::PlatformKind;

class RecordingLauncher : public platform::ProcessLauncher {
public:
    bool Launch(const std::vector<std::string> &argv,
                const std::string &workingDirectory) noexcept override {
        ++calls;
        lastArgv = argv;
        lastDirectory = workingDirectory;
        return succeed;
    }
    int calls = 0;
    bool succeed = true;
    std::vector<std::string> lastArgv;
    std::string lastDirectory;
};

TEST(DocumentOpener, NamesTheDocumentFromTheGivenDirectory) {
    struct Case {
        const char *file, *directory, *target, *workingDirectory;
    } cases[] = {
        {"corvane.htm", "/opt/corvane/bin", "/opt/corvane/bin/corvane.htm", "/opt/corvane/bin"},
        {"corvane.htm", "/opt/corvane/bin/", "/opt/corvane/bin/corvane.htm", "/opt/corvane/bin/"},
        {"help/page.htm", "/srv", "/srv/help/page.htm", "/srv"},
        {"-rf", "/srv", "/srv/-rf", "/srv"},
        {"/usr/share/doc/x.html", "/srv", "/usr/share/doc/x.html", "/srv"},
        {"https://example.org/x", "/srv", "https://example.org/x", "/srv"},
        {"a b;$(reboot).htm", "/d", "/d/a b;$(reboot).htm", "/d"},
        // A leading '-' never reaches the opener as an option, with or
        // without a directory.
        {"--help", "", "./--help", ""},
        {"-x.htm", "", "./-x.htm", ""},
        {"page.htm", "-docs", "./-docs/page.htm", "-docs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        RecordingLauncher launcher;
        EXPECT_EQ(sensgate::ViewDocument(c.file, c.directory, launcher), 1);
        ASSERT_EQ(launcher.calls, 1);
        EXPECT_EQ(launcher.lastArgv, (std::vector<std::string>{"xdg-open", c.target}));
        EXPECT_EQ(launcher.lastDirectory, c.workingDirectory);
    }
}

TEST(DocumentOpener, ReturnsOneWhateverHappens) {
    RecordingLauncher launcher;
    launcher.succeed = false;
    EXPECT_EQ(sensgate::ViewDocument("missing.htm", "/nowhere", launcher), 1);
    EXPECT_EQ(launcher.calls, 1);
    EXPECT_EQ(sensgate::ViewDocument(nullptr, "/x", launcher), 1);
    EXPECT_EQ(sensgate::ViewDocument("", "/x", launcher), 1);
    EXPECT_EQ(launcher.calls, 1) << "no document, nothing started";
}

// The real launcher starts a harmless program in the working directory,
// does not wait for it and leaves no child process behind.
TEST(DocumentOpener, SystemLauncherStartsDetachedInTheWorkingDirectory) {
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::SystemProcessLauncher().Launch({"touch", "started-here"}, dir.str()));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the caller has a child left to reap";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(dir / "started-here") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir / "started-here"));

    EXPECT_FALSE(platform::SystemProcessLauncher().Launch({"corvane-no-such-program"}, dir.str()));
    EXPECT_FALSE(platform::SystemProcessLauncher().Launch({"touch", "x"}, (dir / "absent").string()));
}

TEST(PlatformKind, FollowsTheVersionRule) {
    struct Case {
        std::uint32_t version;
        PlatformKind kind;
    } cases[] = {
        {0x80000004u, PlatformKind::Win95Family},  // consumer family, major 4
        {0xC0000A04u, PlatformKind::Win95Family},
        {0x00000004u, PlatformKind::NtFamily},  // bit 31 clear wins
        {0x0A280005u, PlatformKind::NtFamily},
        {0x00000003u, PlatformKind::NtFamily},
        {0x80000003u, PlatformKind::Unsupported},
        {0x80000000u, PlatformKind::Unsupported},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::PlatformKindFromVersion(c.version), c.kind) << std::hex << c.version;
    EXPECT_EQ(platform::PlatformKindFromVersion(platform::SystemVersion()), PlatformKind::NtFamily);
}

class FakePower : public platform::PowerControl {
public:
    bool MayPowerOff() noexcept override {
        ++permissionChecks;
        return permitted;
    }
    bool RequestPowerOff() noexcept override {
        ++requests;
        return accepted;
    }
    bool permitted = true, accepted = true;
    int permissionChecks = 0, requests = 0;
};

TEST(Shutdown, AppliesThePlatformRuleAndThePermission) {
    struct Case {
        const char *what;
        std::uint32_t version;
        bool permitted, accepted;
        std::int32_t result;
        int permissionChecks, requests;
    } cases[] = {
        {"NT family, permitted, accepted", 0x00000006u, true, true, 1, 1, 1},
        {"NT family, permitted, refused", 0x00000006u, true, false, 0, 1, 1},
        {"NT family, no permission", 0x00000006u, false, true, 0, 1, 0},
        {"95 family, accepted, no permission step", 0x80000004u, false, true, 1, 0, 1},
        {"95 family, refused", 0x80000004u, true, false, 0, 0, 1},
        {"unsupported", 0x80000003u, true, true, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakePower power;
        power.permitted = c.permitted;
        power.accepted = c.accepted;
        EXPECT_EQ(sensgate::ShutdownSystem(c.version, power), c.result);
        EXPECT_EQ(power.permissionChecks, c.permissionChecks);
        EXPECT_EQ(power.requests, c.requests);
    }
}

TEST(Shutdown, ExportUsesTheInstalledControl) {
    FakePower power;
    sensgate::SetPowerControlForTesting(&power);
    EXPECT_EQ(&sensgate::ActivePowerControl(), &power);
    EXPECT_EQ(sensgate::ShutdownSystem(platform::SystemVersion(), sensgate::ActivePowerControl()), 1);
    EXPECT_EQ(power.requests, 1);
    sensgate::SetPowerControlForTesting(nullptr);
}

}  // namespace
