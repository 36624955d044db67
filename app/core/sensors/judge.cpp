#include "judge.h"

namespace corvane::sensors {

const char *StateName(State state) {
    switch (state) {
    case State::Normal: return "normal";
    case State::Warning: return "warning";
    case State::Fault: return "fault";
    case State::Gone: return "gone";
    case State::Latched: return "latched";
    }
    return "normal";
}

const char *SideName(Side side) {
    switch (side) {
    case Side::Low: return "low";
    case Side::High: return "high";
    case Side::None: return "";
    }
    return "";
}

Side SideOutside(double value, const Thresholds &t) {
    if (t.high && value > *t.high) return Side::High;
    if (t.low && value < *t.low) return Side::Low;
    return Side::None;
}

namespace {

Side Outside(double value, const Thresholds &t) { return SideOutside(value, t); }

// Back inside by the margin on the side that warns.
bool Cleared(double value, Side side, const Thresholds &t) {
    switch (side) {
    case Side::High: return !t.high || value <= *t.high - t.hysteresis;
    case Side::Low: return !t.low || value >= *t.low + t.hysteresis;
    case Side::None: return true;
    }
    return true;
}

}  // namespace

void Judge::LatchReading(double value, const Thresholds &t) {
    outsideSince_.reset();
    if (Outside(value, t) == Side::None) {
        state_ = State::Normal;
        side_ = Side::None;
        latchSeenClear_ = true;
        return;
    }
    if (state_ == State::Warning) return;
    if (latchSeenClear_) {
        state_ = State::Warning;
        side_ = Side::High;
    } else {
        state_ = State::Latched;
        side_ = Side::None;
    }
}

void Judge::Reading(std::int64_t nowMs, Kind kind, double value, const Thresholds &t) {
    if (kind == Kind::Intrusion) return LatchReading(value, t);
    const Side outside = Outside(value, t);
    if (state_ == State::Warning) {
        if (outside != Side::None && outside != side_) {
            side_ = outside;  // beyond the other limit now
            return;
        }
        if (!Cleared(value, side_, t)) return;
        state_ = State::Normal;
        side_ = Side::None;
        outsideSince_.reset();
        // A reading that clears one side may already lie beyond the other
        // (a limit moved under it): judged below as a new excursion.
        if (outside == Side::None) return;
    }
    state_ = State::Normal;
    if (outside == Side::None) {
        outsideSince_.reset();
        return;
    }
    if (!outsideSince_) outsideSince_ = nowMs;
    // A stopped fan is no spike.
    const bool atOnce = kind == Kind::Fan && outside == Side::Low && value <= 0;
    if (atOnce || nowMs - *outsideSince_ >= t.holdMs) {
        state_ = State::Warning;
        side_ = outside;
        outsideSince_.reset();
    }
}

void Judge::Fault() {
    state_ = State::Fault;
    side_ = Side::None;
    outsideSince_.reset();
}

void Judge::Gone() {
    state_ = State::Gone;
    side_ = Side::None;
    outsideSince_.reset();
}

}  // namespace corvane::sensors
