// Libraries and driver images that cannot be mapped safely (truncated,
// not a library, not a file at all) fail before the system maps them, with
// a reason, the way a missing file fails; nothing waits on a named pipe.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/service.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every kind of file that may sit where a library or an image should.
class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir.CopyIn(GENPORT_IMAGE, "good.so");
        dir.CopyIn(GENPORT_IMAGE, "truncated.so");
        fs::resize_file(dir / "truncated.so", 4096);
        dir.Write("text.so", "this is not a library\n");
        fs::create_directory(dir / "directory.so");
        ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
        fs::create_symlink(dir / "truncated.so", dir / "link-to-truncated.so");
    }
    std::string Path(const char *name) const { return (dir / name).string(); }

    testsupport::TempDir dir;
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

// The service registry says what the image is: missing, a directory, some
// other non-file, or a file it cannot load.
TEST_F(DamagedFiles, DriverServiceStartSaysWhatTheImageIs) {
    const struct {
        const char *name;
        platform::SystemError error;
    } cases[] = {
        {"missing.so", platform::kErrorFileNotFound},
        {"directory.so", platform::kErrorDirectoryNotSupported},
        {"fifo.so", platform::kErrorBadFileType},
        {"truncated.so", platform::kErrorBadExeFormat},
        {"text.so", platform::kErrorBadExeFormat},
        {"good.so", platform::kErrorNone},
    };
    platform::SystemError error = 0;
    const platform::ServiceHandle registry = platform::OpenServiceRegistry(&error);
    ASSERT_TRUE(registry);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ServiceHandle service =
            platform::CreateKernelDriverService(registry, "DamagedImageTest", Path(c.name), &error);
        ASSERT_TRUE(service);
        EXPECT_EQ(platform::StartService(service), c.error);
        if (c.error == platform::kErrorNone) {
            EXPECT_EQ(platform::StopService(service), platform::kErrorNone);
        }
        EXPECT_EQ(platform::DeleteService(service), platform::kErrorNone);
    }
}

}  // namespace
