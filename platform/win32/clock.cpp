#include "platform/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

namespace platform {

namespace {

// The system's millisecond tick counter (GetTickCount), widened to 64 bits
// so that its wrap after 49.7 days does not look like time going back. The
// widening holds as long as the clock is read at least once per wrap.
class TickCountClock final : public Clock {
public:
    std::uint64_t NowMilliseconds() noexcept override {
        std::uint64_t last = last_.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint32_t ticks = GetTickCount();
            std::uint64_t now = (last & ~std::uint64_t{0xFFFFFFFFu}) | ticks;
            if (now < last) now += std::uint64_t{1} << 32;
            if (last_.compare_exchange_weak(last, now, std::memory_order_relaxed)) return now;
        }
    }

    void Sleep(std::uint32_t milliseconds) noexcept override { ::Sleep(milliseconds); }

private:
    std::atomic<std::uint64_t> last_{0};
};

}  // namespace

Clock &SystemClock() noexcept {
    static TickCountClock clock;
    return clock;
}

}  // namespace platform
