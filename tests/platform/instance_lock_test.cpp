// The single-instance lock lives in a directory of the user's own that no
// one else may enter; a directory or lock file that another user could
// have made or holds is refused with the reason, never taken for a running
// copy.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(fallback);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(fallback, ignored);
        if (!savedRuntime_.empty()) ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    }

    const std::string name = "corvane-locktest-" + std::to_string(::getpid());
    const std::string fallback = "/tmp/" + name + "-" + std::to_string(::geteuid());

private:
    std::string savedRuntime_;
};

TEST_F(InstanceLockTest, WithoutARuntimeDirectoryItMakesAPrivateOneInTmp) {
    platform::InstanceLock first(name);
    EXPECT_EQ(first.where(), fallback + "/" + name + ".lock");
    ASSERT_EQ(first.Acquire(), platform::InstanceLock::Result::Acquired) << first.reason();
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    platform::InstanceLock second(name);
    EXPECT_EQ(second.Acquire(), platform::InstanceLock::Result::HeldElsewhere);
}

TEST_F(InstanceLockTest, ARuntimeDirectoryOpenToOthersIsNotUsed) {
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    EXPECT_EQ(platform::InstanceLock(name).where(), fallback + "/" + name + ".lock");
    fs::permissions(runtime.path(), fs::perms::owner_all);
    EXPECT_EQ(platform::InstanceLock(name).where(), runtime.str() + "/" + name + ".lock");
}

TEST_F(InstanceLockTest, WhatAnotherUserCouldHaveMadeIsRefused) {
    const std::string lockFile = fallback + "/" + name + ".lock";
    const struct {
        const char *what;
        bool needsRoot;
        std::string reason;
    } cases[] = {
        {"directory a link", false, "the lock directory " + fallback + " is a symbolic link"},
        {"directory open", false,
         "the lock directory " + fallback + " is open to other users (mode 0755; it must be 0700)"},
        {"directory of another user", true,
         "the lock directory " + fallback + " belongs to another user (uid 65534)"},
        {"lock file a link", false, "the lock file " + lockFile + " is a symbolic link"},
        {"lock file of another user", true,
         "the lock file " + lockFile + " belongs to another user (uid 65534)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;  // giving files away needs root
        testsupport::TempDir elsewhere;
        fs::remove_all(fallback);
        const std::string what = c.what;
        if (what == "directory a link") {
            fs::create_directory_symlink(elsewhere.path(), fallback);
        } else {
            fs::create_directory(fallback);
            ::chmod(fallback.c_str(), what == "directory open" ? 0755 : 0700);
        }
        if (what == "directory of another user") {
            ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
        }
        if (what == "lock file a link") fs::create_symlink(elsewhere / "target", lockFile);
        if (what == "lock file of another user") {
            std::ofstream(lockFile).put('\n');
            ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
        }
        platform::InstanceLock lock(name);
        EXPECT_EQ(lock.Acquire(), platform::InstanceLock::Result::Refused);
        EXPECT_EQ(lock.reason(), c.reason);
        EXPECT_FALSE(fs::exists(elsewhere / "target"));
    }
}

}  // namespace
