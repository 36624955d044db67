// Libraries that cannot be mapped safely (truncated, not a library, not a
// file at all) fail before the system maps them, with a reason, the way a
// missing file fails; nothing waits on a named pipe.
#include <string>

#include <gtest/gtest.h>

#include "damaged_files.h"
#include "platform/module.h"

namespace {

class DamagedFiles : public testsupport::DamagedFiles {
protected:
    DamagedFiles() : testsupport::DamagedFiles(GENPORT_IMAGE) {}
};

TEST_F(DamagedFiles, LibraryLoadingRefusesThemWithTheReason) {
    const std::string truncated = "the file is truncated: it holds 4096 bytes, but its contents reach byte ";
    const struct {
        const char *name;
        std::string reason;  // the start of it
    } cases[] = {
        {"missing.so", "the file cannot be opened (No such file or directory)"},
        {"truncated.so", truncated},
        {"link-to-truncated.so", truncated},
        {"text.so", "the file is not a library (it has no ELF header)"},
        {"directory.so", "the file is a directory"},
        {"fifo.so", "the file is a named pipe (FIFO), not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(platform::LoadLibraryAbsolute(Path(c.name), &error), nullptr);
        EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << error;
        error.clear();
        EXPECT_EQ(platform::LoadLibraryByName(Path(c.name), &error), nullptr);
        EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << error;
    }
    std::string error;
    EXPECT_EQ(platform::LoadLibraryAbsolute("good.so", &error), nullptr);
    EXPECT_EQ(error, "the path is not absolute");

    platform::LibraryHandle good = platform::LoadLibraryAbsolute(Path("good.so"), &error);
    ASSERT_NE(good, nullptr) << error;
    platform::FreeLibraryHandle(good);
}

}  // namespace
