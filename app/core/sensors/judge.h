// The judgement of one sensor over its readings: a pure state machine, fed
// each reading with the time it was taken, so a scripted sequence shows
// every rule.
//
//   normal  --outside a limit for the hold time-->  warning
//   warning --back inside by the hysteresis------>  normal
//   any     --an impossible or failed reading---->  fault    (a possible one ends it)
//   any     --the chip vanished------------------>  gone     (its next reading ends it)
//
// An intrusion latch is judged by what it was before, not by a hold time:
//
//   never seen clear --reads 1-->  latched  (set before the watch began: no warning)
//   seen clear       --reads 1-->  warning  (at once: opened while watched)
//   any              --reads 0-->  normal   (cleared; its next 1 warns)
//
// The chips' latches are battery-backed: set by a CMOS reset or a power
// loss, or for good where no case switch is wired, so a latch found set at
// the start says nothing about an opening. Whether it was seen clear
// outlives faults and a vanished chip: a failed read is no opening.
//
// A reading is outside when it lies below the low or above the high limit.
// The hold starts at the first reading outside and is cut by any reading
// inside or any fault. A fan reading 0 below its low limit (stopped) and a
// hold time of 0 warn at the first reading. While warning, a reading beyond
// the other limit moves the warning to that side at once.
#pragma once

#include <cstdint>
#include <optional>

#include "sensor.h"

namespace corvane::sensors {

enum class State : std::uint8_t { Normal, Warning, Fault, Gone, Latched };
enum class Side : std::uint8_t { None, Low, High };

// "normal", "warning", "fault", "gone", "latched"; "low", "high", "".
const char *StateName(State state);
const char *SideName(Side side);

// Which limit a reading lies beyond now, with no hold time: what a single
// reading shows.
Side SideOutside(double value, const Thresholds &thresholds);

class Judge {
public:
    // A possible reading `value` taken at `nowMs` (milliseconds of a
    // monotonic clock), judged by `thresholds`.
    void Reading(std::int64_t nowMs, Kind kind, double value, const Thresholds &thresholds);
    // A reading that failed or was impossible.
    void Fault();
    // The sensor's chip vanished.
    void Gone();

    State state() const { return state_; }
    // Which limit a warning is about (None unless warning).
    Side side() const { return side_; }
    // Since when the reading has been outside without warning yet.
    std::optional<std::int64_t> outsideSince() const { return outsideSince_; }

private:
    void LatchReading(double value, const Thresholds &thresholds);

    State state_ = State::Normal;
    Side side_ = Side::None;
    std::optional<std::int64_t> outsideSince_;
    bool latchSeenClear_ = false;  // an intrusion latch read 0 at some reading
};

}  // namespace corvane::sensors
