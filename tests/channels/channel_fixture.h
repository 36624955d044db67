// The chip module's core opened on the direct route over a simulated board,
// with a test clock and a bus that logs every access with the time it
// happened. Each test starts from the module's load state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/chip_registers.h"
#include "detection.h"
#include "driver_service.h"
#include "platform/clock.h"
#include "platform/port_bus.h"
#include "seams.h"
#include "sensor_api.h"
#include "sim/board.h"

namespace channeltest {

// Bit 31 set and major version 4: the old consumer family, the direct route.
inline constexpr std::uint32_t kDirectRouteVersion = 0x80000004u;

// Time moves only when someone sleeps.
class TestClock final : public platform::Clock {
public:
    std::uint64_t NowMilliseconds() noexcept override { return now; }
    void Sleep(std::uint32_t milliseconds) noexcept override { now += milliseconds; }
    std::uint64_t now = 1000;
};

struct Access {
    bool write;
    std::uint16_t port;
    platform::PortWidth width;
    std::uint32_t value;
    std::uint64_t time;
};

// A chip register access reassembled from the index/data port pair.
struct RegisterAccess {
    bool write;
    std::uint8_t bankSelect;  // register 0x4E when it happened
    std::uint8_t index;
    std::uint8_t value;
    std::uint64_t time;
};

class TimedBus final : public platform::PortBus {
public:
    TimedBus(sim::Board &board, TestClock &clock) : board_(board), clock_(clock) {}
    std::uint32_t In(std::uint16_t port, platform::PortWidth width) noexcept override {
        const std::uint32_t value = board_.In(port, width);
        log.push_back({false, port, width, value, clock_.now});
        return value;
    }
    void Out(std::uint16_t port, platform::PortWidth width, std::uint32_t value) noexcept override {
        if (port == catalog::chip::kDataPort && lastIndex_ != 0x4E) {
            registers.push_back({true, board_.BankSelect(), lastIndex_,
                                 static_cast<std::uint8_t>(value), clock_.now});
        }
        if (port == catalog::chip::kIndexPort) lastIndex_ = static_cast<std::uint8_t>(value);
        log.push_back({true, port, width, value, clock_.now});
        board_.Out(port, width, value);
    }
    void Clear() {
        log.clear();
        registers.clear();
    }

    std::vector<Access> log;
    std::vector<RegisterAccess> registers;  // writes of chip registers other than 0x4E

private:
    sim::Board &board_;
    TestClock &clock_;
    std::uint8_t lastIndex_ = 0;
};

inline sim::Profile ProfileFrom(const std::string &text) {
    auto profile = sim::ParseProfile(text, "channel test profile");
    EXPECT_TRUE(profile.ok()) << (profile.ok() ? "" : profile.error());
    sim::Profile result = profile.value_or(sim::DefaultProfile());
    result.jitter = false;
    return result;
}

class ChannelTest : public ::testing::Test {
protected:
    explicit ChannelTest(const std::string &profile = "")
        : board(ProfileFrom(profile)), bus(board, clock) {}

    void SetUp() override {
        chipmod::seams::ResetModule();
        chipmod::seams::SetSystemVersion(kDirectRouteVersion);
        chipmod::seams::SetPortBus(&bus);
        chipmod::seams::SetClock(&clock);
        ASSERT_EQ(chipmod::OpenAccessRoute(), 1);
        HardwareInfo info{};
        ASSERT_EQ(chipmod::Initial(&info), 1);
        bus.Clear();
    }
    void TearDown() override { chipmod::seams::ResetModule(); }

    TestClock clock;
    sim::Board board;
    TimedBus bus;
};

}  // namespace channeltest
