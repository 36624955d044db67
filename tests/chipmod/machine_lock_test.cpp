// The machine-wide lock behind every chip sequence: where its file may live,
// what it refuses to lock, and that a holder which dies releases it.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/machine_lock.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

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
    ASSERT_TRUE(lock.Lock());
    EXPECT_EQ(lock.where(), usable + "/chip.lock");
    lock.Unlock();
    EXPECT_EQ(fs::status(usable + "/chip.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    platform::MachineLock nowhere("chip", {(root / "missing").string()});
    EXPECT_FALSE(nowhere.Lock());
    EXPECT_EQ(nowhere.where(), "");
}

// A child process that takes the lock; `ready` hears one byte once it holds
// it. The child then waits until killed.
pid_t Holder(const std::string &dir, int ready) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    platform::MachineLock lock("chip", {dir});
    if (!lock.Lock()) _exit(1);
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

}  // namespace
