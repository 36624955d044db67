// A directory holding every kind of file that may sit where a library or a
// driver image should: a good one (a copy of the given library), a
// truncated one and a link to it, text, a directory and a named pipe.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace testsupport {

class DamagedFiles : public ::testing::Test {
protected:
    explicit DamagedFiles(std::string library) : library_(std::move(library)) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        dir.CopyIn(library_, "good.so");
        dir.CopyIn(library_, "truncated.so");
        fs::resize_file(dir / "truncated.so", 4096);
        dir.Write("text.so", "this is not a library\n");
        fs::create_directory(dir / "directory.so");
        ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
        fs::create_symlink(dir / "truncated.so", dir / "link-to-truncated.so");
    }
    // The absolute path of one of them ("missing.so" names none).
    std::string Path(const char *name) const { return (dir / name).string(); }

    TempDir dir;

private:
    std::string library_;
};

}  // namespace testsupport
