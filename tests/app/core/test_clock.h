// A clock the test moves by hand, for the alert rules' times.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace paneltest {

class TestClock final : public platform::Clock {
public:
    static constexpr std::uint64_t kStart = 1'000'000;
    std::uint64_t now = kStart;
    std::uint64_t NowMilliseconds() noexcept override { return now; }
    void Sleep(std::uint32_t ms) noexcept override { now += ms; }
    // `seconds` after the start.
    void At(double seconds) { now = kStart + static_cast<std::uint64_t>(seconds * 1000); }
};

}  // namespace paneltest
