// The machine-wide lock behind every chip sequence: where its file may live,
// what it refuses to lock, that a wait for it is bounded and names the
// holder, and that a holder which dies releases it; and the flag a reader
// raises while it reads.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/machine_lock.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using Result = platform::MachineLock::Result;

TEST(MachineLock, TakesTheFirstPlaceWhoseLockFileIsThisUsersOwnRegularFile) {
    TempDir root;
    const std::string usable = (root / "usable").string();
    fs::create_directory(usable);
    // Places tried before the usable one, each refused without waiting.
    std::vector<std::string> places = {(root / "missing").string()};
    auto place = [&](const std::string &name) {
        const fs::path dir = root / name;
        fs::create_directory(dir);
        places.push_back(dir.string());
        return dir / "chip.lock";
    };
    std::ofstream((root / "target").string()).put('\n');
    fs::create_symlink(root / "target", place("link"));
    ASSERT_EQ(mkfifo(place("fifo").c_str(), 0600), 0);
    fs::create_directory(place("directory"));
    if (geteuid() == 0) {
        // Only the administrator can leave a file of another user.
        const fs::path foreign = place("foreign");
        std::ofstream(foreign.string()).put('\n');
        ASSERT_EQ(chown(foreign.c_str(), 4242, 4242), 0);
    }
    places.push_back(usable);

    platform::MachineLock lock("chip", places);
    EXPECT_EQ(lock.where(), "");
    ASSERT_EQ(lock.Lock(0), Result::Taken);
    EXPECT_EQ(lock.where(), usable + "/chip.lock");
    lock.Unlock();
    EXPECT_EQ(fs::status(usable + "/chip.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    platform::MachineLock nowhere("chip", {(root / "missing").string()});
    EXPECT_EQ(nowhere.Lock(0), Result::Unavailable);
    EXPECT_EQ(nowhere.where(), "");
}

TEST(MachineLock, PlacesComeFromTheCallerTheEnvironmentOrTheSystem) {
    const char *saved = std::getenv("CORVANE_LOCK_DIR");
    const std::string restore = saved != nullptr ? saved : "";
    EXPECT_EQ(platform::LockPlaces({"/given"}), std::vector<std::string>{"/given"});
    setenv("CORVANE_LOCK_DIR", "/private/locks", 1);
    EXPECT_EQ(platform::LockPlaces({}), std::vector<std::string>{"/private/locks"});
    setenv("CORVANE_LOCK_DIR", "relative", 1);  // never a relative place
    EXPECT_EQ(platform::LockPlaces({}).front(), "/run/lock");
    if (saved != nullptr) {
        setenv("CORVANE_LOCK_DIR", restore.c_str(), 1);
    } else {
        unsetenv("CORVANE_LOCK_DIR");
    }
}

// A child process that takes the lock; `ready` hears one byte once it holds
// it. The child then waits until killed.
pid_t Holder(const std::string &dir, int ready) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    platform::MachineLock lock("chip", {dir});
    if (lock.Lock(60000) != Result::Taken) _exit(1);
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    for (;;) pause();
}

TEST(MachineLock, OneHolderAtATimeAndAHolderThatDiesReleasesIt) {
    TempDir dir;
    int first[2], second[2];
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    const pid_t holder = Holder(dir.str(), first[1]);
    ASSERT_GT(holder, 0);
    char byte = 0;
    ASSERT_EQ(read(first[0], &byte, 1), 1);

    // The second process waits while the first holds the lock ...
    const pid_t waiter = Holder(dir.str(), second[1]);
    ASSERT_GT(waiter, 0);
    close(second[1]);
    pollfd taken{second[0], POLLIN, 0};
    EXPECT_EQ(poll(&taken, 1, 300), 0) << "two processes held the lock at once";

    // ... and gets it once the first is killed.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(poll(&taken, 1, 10000), 1) << "the dead holder's lock stayed";
    kill(waiter, SIGKILL);
    waitpid(waiter, nullptr, 0);
    for (const int fd : {first[0], first[1], second[0]}) close(fd);
}

// A holder that never lets go (stopped, hung): the wait ends at its bound,
// and the holder can be named.
TEST(MachineLock, AWaitForAHeldLockEndsAtItsBoundAndNamesTheHolder) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = Holder(dir.str(), ready[1]);
    ASSERT_GT(holder, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    platform::MachineLock lock("chip", {dir.str()});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.Lock(300), Result::Busy);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    const std::optional<platform::LockHolder> named = lock.Holder();
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->pid, holder);
    EXPECT_EQ(platform::Describe(*named).rfind("process " + std::to_string(holder) + " (", 0), 0u)
        << platform::Describe(*named);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock.Lock(10000), Result::Taken);
    EXPECT_EQ(lock.Holder()->pid, getpid());
    lock.Unlock();
    EXPECT_FALSE(lock.Holder().has_value());
    for (const int fd : ready) close(fd);
}

// A flag raised by another process holds a waiter up until it is lowered or
// the wait's bound, and is lowered when its process ends.
TEST(MachineFlag, AWaiterSeesAnotherProcesssFlagUntilItIsLowered) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t raiser = fork();
    ASSERT_GE(raiser, 0);
    if (raiser == 0) {
        platform::MachineFlag flag("window", {dir.str()});
        const char raised = flag.Raise() ? 1 : 0;
        if (write(ready[1], &raised, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char raised = 0;
    ASSERT_EQ(read(ready[0], &raised, 1), 1);
    ASSERT_EQ(raised, 1);

    platform::MachineFlag flag("window", {dir.str()});
    EXPECT_FALSE(flag.WaitUntilLowered(100));
    // Raised by two at once.
    EXPECT_TRUE(flag.Raise());
    flag.Lower();

    kill(raiser, SIGKILL);
    waitpid(raiser, nullptr, 0);
    EXPECT_TRUE(flag.WaitUntilLowered(2000));
    platform::MachineFlag nowhere("window", {(dir / "missing").string()});
    EXPECT_FALSE(nowhere.Raise());
    EXPECT_TRUE(nowhere.WaitUntilLowered(0)) << "without a flag nobody waits";
    for (const int fd : ready) close(fd);
}

}  // namespace
