#include "wall_clock.h"

namespace corvmon {

namespace {
class SystemClock final : public WallClock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
    LocalTime Local(std::chrono::system_clock::time_point time) const override { return ToLocalTime(time); }
};
}  // namespace

const WallClock &SystemWallClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace corvmon
