// The built GenPort.sys through its C entry points: exactly the three every
// image has and its description are exported, the profile comes from
// CORVANE_BOARD, repeated start/stop works, and a changed profile file shows
// while the image runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "exported_names.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "genport/request.h"
#include "temp_dir.h"

namespace {

using testsupport::ExportedNames;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(GENPORT_SIM_IMAGE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        start = reinterpret_cast<GenPortStartFn>(dlsym(handle, GENPORT_ENTRY_START));
        stop = reinterpret_cast<GenPortStopFn>(dlsym(handle, GENPORT_ENTRY_STOP));
        request = reinterpret_cast<GenPortRequestFn>(dlsym(handle, GENPORT_ENTRY_REQUEST));
        ASSERT_TRUE(start && stop && request);
    }
    void TearDown() override {
        if (stop) stop();
        if (handle) dlclose(handle);
        unsetenv("CORVANE_BOARD");
    }

    int ChipRegister(std::uint8_t index) {
        const unsigned char write[5] = {0x95, 0x02, 0, 0, index};
        const unsigned char read[4] = {0x96, 0x02, 0, 0};
        unsigned char out = 0;
        std::uint32_t returned = 0;
        if (request(GENPORT_WRITE_BYTE, write, 5, nullptr, 0, &returned) != 1) return -1;
        if (request(GENPORT_READ_BYTE, read, 4, &out, 1, &returned) != 1) return -1;
        return out;
    }

    void *handle = nullptr;
    GenPortStartFn start = nullptr;
    GenPortStopFn stop = nullptr;
    GenPortRequestFn request = nullptr;
};

TEST_F(LibraryTest, ExportsExactlyTheEntrySet) {
    EXPECT_EQ(ExportedNames(GENPORT_SIM_IMAGE),
              (std::set<std::string>{"GenPortDescribe", "GenPortRequest", "GenPortStart",
                                     "GenPortStop"}));
    EXPECT_EQ(std::filesystem::path(GENPORT_SIM_IMAGE).filename(), "GenPort.sys");
}

TEST_F(LibraryTest, StartsRepeatedlyFromTheEnvironmentsProfile) {
    testsupport::TempDir dir;
    dir.Write("a.profile", "chip = w83781d\n");
    dir.Write("bad.profile", "chip = w83783s\n");
    for (int round = 0; round < 3; ++round) {
        unsetenv("CORVANE_BOARD");
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(ChipRegister(0x58), 0x30);
        stop();
        EXPECT_EQ(ChipRegister(0x58), -1);  // stopped: nothing served
        setenv("CORVANE_BOARD", (dir / "a.profile").c_str(), 1);
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(ChipRegister(0x58), 0x10);
        stop();
        setenv("CORVANE_BOARD", (dir / "bad.profile").c_str(), 1);
        EXPECT_EQ(start(), 13);
        setenv("CORVANE_BOARD", (dir / "none.profile").c_str(), 1);
        EXPECT_EQ(start(), 2);
    }
}

TEST_F(LibraryTest, ShowsAChangedProfileWhileRunning) {
    testsupport::TempDir dir;
    dir.Write("board.profile", "fan.cpu = 4500\n");
    setenv("CORVANE_BOARD", (dir / "board.profile").c_str(), 1);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(ChipRegister(0x28), 150);
    dir.Write("board.profile", "fan.cpu = 0\n");
    std::filesystem::last_write_time(
        dir / "board.profile",
        std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    // The image looks again within about 200 ms; poll briefly for it.
    int raw = ChipRegister(0x28);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (raw != 255 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        raw = ChipRegister(0x28);
    }
    EXPECT_EQ(raw, 255);
}

}  // namespace
