// The permissions a replaced file gets: never a set-ID or sticky bit, and
// never those of a file another user left at the path. The sweep of what
// killed replacements left beside a file and beside a link's target.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "temp_dir.h"

namespace {

constexpr uid_t kOtherUser = 65534;

struct ModeCase {
    const char *what;
    bool exists;        // an old file at the path
    bool foreign;       // given to another user
    bool throughLink;   // the path is a link recorded as the file's origin
    mode_t oldMode;
    mode_t newMode;
};

TEST(ReplaceFileAtomically, ThePermissionsOfTheNewFile) {
    for (const ModeCase &c : {
             ModeCase{"no old file", false, false, false, 0, 0644},
             ModeCase{"the user's own, private", true, false, false, 0600, 0600},
             ModeCase{"the user's own, set-ID and sticky", true, false, false, 07775, 0775},
             ModeCase{"through the recorded link, set-user-ID", true, false, true, 04750, 0750},
             ModeCase{"another user's, open to all with set-ID", true, true, false, 06777, 0644},
         }) {
        SCOPED_TRACE(c.what);
        if (c.foreign && ::geteuid() != 0) {
            std::printf("skipped '%s': giving a file to another user needs root\n", c.what);
            continue;
        }
        testsupport::TempDir dir;
        const std::string path = (dir / "corvane.prom").string();
        const std::string file = c.throughLink ? (dir / "own.prom").string() : path;
        platform::FileOrigin origin;
        if (c.exists) {
            dir.Write(c.throughLink ? "own.prom" : "corvane.prom", "old\n");
            if (c.foreign) {
                ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
            }
            ASSERT_EQ(::chmod(file.c_str(), c.oldMode), 0);
            if (c.throughLink) {
                ASSERT_EQ(::symlink("own.prom", path.c_str()), 0);
                std::string text, error;
                ASSERT_TRUE(platform::ReadSmallFile(path, 100, &text, &error, &origin)) << error;
            }
        }
        std::string error;
        ASSERT_TRUE(platform::ReplaceFileAtomically(path, "new\n", &error, &origin)) << error;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.newMode);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

// A replacement through a link writes beside the link's target under the
// target's name, so the sweep looks there too, also when the target lies in
// the link's own directory.
TEST(RemoveStaleReplacements, SweepsBesideTheFileAndBesideItsLinksTarget) {
    namespace fs = std::filesystem;
    for (const char *targetDir : {"", "elsewhere/"}) {
        SCOPED_TRACE(*targetDir == '\0' ? "target beside the link" : "target in another directory");
        testsupport::TempDir dir;
        fs::create_directories(dir / "elsewhere");
        const std::string target = std::string(targetDir) + "real.dat";
        dir.Write(target, "settings\n");
        ASSERT_EQ(::symlink((dir / target).c_str(), (dir / "limtab.dat").c_str()), 0);

        const auto old = fs::file_time_type::clock::now() -
                         (platform::kStaleReplacementAge + std::chrono::seconds(60));
        const std::vector<std::string> stale = {".limtab.dat.corvane-a1B2c3",
                                                std::string(targetDir) + ".real.dat.corvane-d4E5f6"};
        for (const std::string &name : stale) {
            dir.Write(name, "left over\n");
            fs::last_write_time(dir / name, old);
        }
        const std::string young = std::string(targetDir) + ".real.dat.corvane-Young1";
        dir.Write(young, "being written\n");

        EXPECT_EQ(platform::RemoveStaleReplacements((dir / "limtab.dat").string()), 2);
        for (const std::string &name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
        EXPECT_TRUE(fs::exists(dir / young));
        EXPECT_TRUE(fs::exists(dir / target));
    }
}

}  // namespace
