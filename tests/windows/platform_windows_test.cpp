// The win32 backend of the platform layer, called directly.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exit_windows.h"
#include "platform/append_file.h"
#include "platform/document.h"
#include "platform/file.h"
#include "platform/machine_lock.h"
#include "platform/module.h"
#include "platform/power.h"
#include "platform/version.h"
#include "win_support.h"

namespace {

using wintest::BesideProgram;
using wintest::TempDir;
using wintest::WorkingDirectory;

void FunctionOfThisProgram() {}

TEST(Win32Module, LibraryFileNameIsTheDllName) {
    EXPECT_EQ(platform::LibraryFileName("chipmod"), "chipmod.dll");
    EXPECT_EQ(platform::LibraryFileName("sensgate"), "sensgate.dll");
}

TEST(Win32Module, ModuleDirectoryIsTheFilesDirectoryWithItsBackslash) {
    const std::string own =
        platform::ModuleDirectoryOf(reinterpret_cast<const void *>(&FunctionOfThisProgram));
    EXPECT_EQ(own, wintest::ProgramDirectory());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '\\');
    EXPECT_EQ(platform::ModuleDirectoryOf(nullptr), "") << "no module lies at address 0";

    // A function of a DLL names the DLL's directory, not the program's.
    TempDir dir;
    dir.CopyIn(BesideProgram(SENSGATE_DLL), "sensgate.dll");
    platform::LibraryHandle library = platform::LoadLibraryAbsolute(dir / "sensgate.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(platform::ModuleDirectoryOf(platform::LookupSymbol(library, "DRV_OpenDevFile")),
              dir.path());
    platform::FreeLibraryHandle(library);
}

TEST(Win32Module, LoadsOnlyByAbsolutePath) {
    TempDir dir;
    dir.CopyIn(BesideProgram(SENSGATE_DLL), "sensgate.dll");
    dir.Write("broken.dll", "MZ not a library\n");
    WorkingDirectory inDir(dir.path());

    // Found in the current directory, but a relative name is refused.
    EXPECT_EQ(platform::LoadLibraryAbsolute("sensgate.dll"), nullptr);
    EXPECT_EQ(platform::LoadLibraryAbsolute(".\\sensgate.dll"), nullptr);
    EXPECT_EQ(platform::LoadLibraryAbsolute(""), nullptr);
    EXPECT_EQ(platform::LoadLibraryAbsolute(dir / "missing.dll"), nullptr);
    EXPECT_EQ(platform::LoadLibraryAbsolute(dir / "broken.dll"), nullptr);

    platform::LibraryHandle library = platform::LoadLibraryAbsolute(dir / "sensgate.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform::LookupSymbol(library, "DRV_QueryFanSpeed"), nullptr);
    EXPECT_EQ(platform::LookupSymbol(library, "DRV_NoSuchFunction"), nullptr);
    EXPECT_EQ(platform::LookupSymbol(library, nullptr), nullptr);
    EXPECT_EQ(platform::LookupSymbol(nullptr, "DRV_QueryFanSpeed"), nullptr);
    platform::FreeLibraryHandle(library);
    EXPECT_EQ(GetModuleHandleA((dir / "sensgate.dll").c_str()), nullptr) << "released";
}

TEST(Win32Version, SystemVersionIsTheSystemsOwnValue) {
    EXPECT_EQ(platform::SystemVersion(), static_cast<std::uint32_t>(GetVersion()));
    // Wine, like every supported system today, is of the NT family.
    EXPECT_EQ(platform::PlatformKindFromVersion(platform::SystemVersion()),
              platform::PlatformKind::NtFamily);
}

TEST(Win32Power, EachPlatformKindMakesItsOwnRequest) {
    using platform::PlatformKind;
    using platform::win32::ExitWindowsFlagsFor;
    EXPECT_EQ(ExitWindowsFlagsFor(PlatformKind::Win95Family), static_cast<UINT>(EWX_SHUTDOWN));
    EXPECT_EQ(ExitWindowsFlagsFor(PlatformKind::NtFamily), static_cast<UINT>(EWX_POWEROFF));
    EXPECT_EQ(ExitWindowsFlagsFor(PlatformKind::Unsupported), 0u);
    EXPECT_EQ(EWX_SHUTDOWN, 1);
    EXPECT_EQ(EWX_POWEROFF, 8);
}

TEST(Win32Power, TheGuardRefusesBothSteps) {
    wintest::ScopedEnvironment guard("CORVANE_FORBID_POWEROFF", "1");
    EXPECT_FALSE(platform::SystemPowerControl().MayPowerOff());
    EXPECT_FALSE(platform::SystemPowerControl().RequestPowerOff());
}

// Only the privilege step, never the request: enabling the shutdown
// privilege changes nothing but this process's token.
TEST(Win32Power, ThePrivilegeStepEnablesTheShutdownPrivilege) {
    {
        wintest::ScopedEnvironment unguarded("CORVANE_FORBID_POWEROFF", nullptr);
        EXPECT_TRUE(platform::SystemPowerControl().MayPowerOff());
    }
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    LUID shutdown{};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown));
    PRIVILEGE_SET query{};
    query.PrivilegeCount = 1;
    query.Control = PRIVILEGE_SET_ALL_NECESSARY;
    query.Privilege[0].Luid = shutdown;
    BOOL enabled = FALSE;
    ASSERT_TRUE(PrivilegeCheck(token, &query, &enabled));
    CloseHandle(token);
    EXPECT_TRUE(enabled);
}

TEST(Win32Document, ABareNameIsTakenFromTheGivenDirectory) {
    struct Case {
        const char *file, *directory, *target;
    } cases[] = {
        {"corvane.htm", "C:\\Program Files\\Corvane", "C:\\Program Files\\Corvane\\corvane.htm"},
        {"corvane.htm", "C:\\Corvane\\", "C:\\Corvane\\corvane.htm"},
        {"help\\corvane.htm", "C:\\Corvane", "C:\\Corvane\\help\\corvane.htm"},
        {"D:\\docs\\corvane.htm", "C:\\Corvane", "D:\\docs\\corvane.htm"},
        {"\\\\server\\share\\corvane.htm", "C:\\Corvane", "\\\\server\\share\\corvane.htm"},
        {"\\docs\\corvane.htm", "C:\\Corvane", "\\docs\\corvane.htm"},
        {"http://example.org/corvane.htm", "C:\\Corvane", "http://example.org/corvane.htm"},
        {"corvane.htm", "", "corvane.htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const platform::DocumentLaunch launch = platform::DocumentLaunchFor(c.file, c.directory);
        EXPECT_EQ(launch.argv, std::vector<std::string>{c.target});
        EXPECT_EQ(launch.workingDirectory, c.directory);
    }
}

class RecordingLauncher : public platform::ProcessLauncher {
public:
    bool Launch(const std::vector<std::string> &args,
                const std::string &directory) noexcept override {
        argv = args;
        workingDirectory = directory;
        return true;
    }
    std::vector<std::string> argv;
    std::string workingDirectory;
};

TEST(Win32Document, OpeningHandsTheDocumentToTheLauncher) {
    RecordingLauncher launcher;
    EXPECT_TRUE(platform::OpenDocument("corvane.htm", "C:\\Corvane", launcher));
    EXPECT_EQ(launcher.argv, std::vector<std::string>{"C:\\Corvane\\corvane.htm"});
    EXPECT_EQ(launcher.workingDirectory, "C:\\Corvane");
}

// No display is set while the tests run: the shell has nothing it could
// show, and the file does not exist.
TEST(Win32Document, TheShellReportsAMissingDocument) {
    TempDir dir;
    EXPECT_FALSE(platform::SystemProcessLauncher().Launch({dir / "no-such-file.htm"}, dir.path()));
    EXPECT_FALSE(platform::SystemProcessLauncher().Launch({}, dir.path()));
}

// The machine-wide lock is a named mutex: one owner at a time, a wait for
// it is bounded, and an owner that ends without releasing it hands it to
// the next waiter.
TEST(Win32MachineLock, OneOwnerAtATimeAndAnEndedOwnerReleasesIt) {
    using Result = platform::MachineLock::Result;
    const std::string name = "corvane-test-" + std::to_string(GetCurrentProcessId());
    platform::MachineLock first(name), second(name);
    std::atomic<bool> firstHolds{false}, end{false}, secondHolds{false};
    auto waitFor = [](const std::atomic<bool> &flag, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!flag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return flag.load();
    };

    // The owner takes the lock and, when told, ends still holding it.
    std::thread owner([&] {
        firstHolds = first.Lock(10000) == Result::Taken;
        while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_TRUE(waitFor(firstHolds, std::chrono::seconds(10)));
    EXPECT_EQ(first.where(), "Global\\" + name);

    Result bounded = Result::Taken;
    std::thread([&] { bounded = second.Lock(200); }).join();
    EXPECT_EQ(bounded, Result::Busy) << "a wait for a held lock must end";

    std::thread waiter([&] {
        secondHolds = second.Lock(10000) == Result::Taken;
        if (secondHolds) second.Unlock();
    });
    EXPECT_FALSE(waitFor(secondHolds, std::chrono::milliseconds(300))) << "two owners at once";
    end = true;
    owner.join();
    EXPECT_TRUE(waitFor(secondHolds, std::chrono::seconds(10))) << "the ended owner's lock stayed";
    waiter.join();
}

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> Listing(const TempDir &dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((dir / "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A replacement removes only temporary files of its own naming that a
// killed replacement left long ago: backups, other writers' files and a
// replacement still running are left alone.
TEST(Win32Files, AReplacementRemovesOnlyItsOwnStaleTemporaryFiles) {
    TempDir dir;
    dir.Write("limtab.dat", "old\n");
    for (const char *name : {"limtab.dat.backup", "limtab.dat.12-34.tmp", ".limtab.dat.corvane-12-34.tmp",
                             ".limtab.dat.corvane-56-78.tmp"})
        dir.Write(name, "left over\n");
    for (const char *name : {"limtab.dat.backup", "limtab.dat.12-34.tmp", ".limtab.dat.corvane-12-34.tmp"}) {
        HANDLE file = CreateFileA((dir / name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER then{};
        then.LowPart = now.dwLowDateTime;
        then.HighPart = now.dwHighDateTime;
        then.QuadPart -= static_cast<ULONGLONG>(platform::kStaleReplacementAge.count() + 60) * 10000000ull;
        const FILETIME written{then.LowPart, then.HighPart};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written)) << name;
        CloseHandle(file);
    }
    std::string error;
    ASSERT_TRUE(platform::ReplaceFileAtomically(dir / "limtab.dat", "new\n", &error)) << error;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{".limtab.dat.corvane-56-78.tmp", "limtab.dat",
                                                      "limtab.dat.12-34.tmp", "limtab.dat.backup"}));
}

// A small regular file is read whole; anything else is refused with the
// end of the sentence "the file ...", without reading more than allowed.
TEST(Win32Files, ReadingASmallFileRefusesWhatIsNotOne) {
    TempDir dir;
    dir.Write("small.txt", "0123456789");
    CreateDirectoryA((dir / "folder").c_str(), nullptr);
    std::string bytes, error;
    ASSERT_TRUE(platform::ReadSmallFile(dir / "small.txt", 10, &bytes, &error)) << error;
    EXPECT_EQ(bytes, "0123456789");

    const struct {
        std::string path;
        std::string error;  // the start of it
    } cases[] = {
        {dir / "small.txt", "is 10 bytes long, more than the 9 bytes allowed"},
        {dir / "folder", "is a directory"},
        {dir / "missing.txt", "cannot be opened ("},
        {"NUL", "is a device, not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        bytes = "untouched";
        error.clear();
        EXPECT_FALSE(platform::ReadSmallFile(c.path, 9, &bytes, &error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(bytes, "untouched");
    }
}

// Records go whole to the end of a file of the user's own, also after it
// is opened again; a directory in its place is refused.
TEST(Win32Files, AppendedRecordsGoToTheEndOfTheFile) {
    TempDir dir;
    platform::AppendFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir / "log.csv", &error)) << error;
    ASSERT_TRUE(file.Append("header\n", &error)) << error;
    ASSERT_TRUE(file.Append("one\n", &error)) << error;
    EXPECT_EQ(file.Size(), 11u);
    EXPECT_EQ(file.ReadAt(0, 6), "header");
    EXPECT_EQ(file.ReadAt(10, 5), "\n");
    ASSERT_TRUE(file.Open(dir / "log.csv", &error)) << error;
    ASSERT_TRUE(file.Append("two\n", &error)) << error;
    EXPECT_EQ(file.ReadAt(0, 100), "header\none\ntwo\n");
    file.Close();

    ASSERT_TRUE(CreateDirectoryA((dir / "taken.csv").c_str(), nullptr));
    EXPECT_FALSE(file.Open(dir / "taken.csv", &error));
    EXPECT_EQ(error, "is a directory");
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
