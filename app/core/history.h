// What corvmon keeps of the readings between ticks: the last day of every
// sampled row, and its minimum, maximum and mean since start (or since the
// user reset them).
//
// Offers: HistorySample (one tick: a value per column, NaN for a gap, and
// which columns had their warning listed), RowStats, and History: one
// fixed-size ring shared by all columns (a time per tick, a float and a
// warning bit per column), allocated and filled once when made, so memory
// stays what it is from the first tick to the last and recording one tick
// never allocates. A day at one tick a second is 86,400 ticks: about
// 4.4 MiB for the eleven columns.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "reading_columns.h"

namespace corvmon {

struct HistorySample {
    ReadingValues values{};     // volts, degrees Celsius, rpm; NaN: a gap
    std::uint16_t warnings = 0;  // bit c: column c's warning was listed at this tick
    static_assert(kReadingColumnCount <= 16);
};

// Minimum, maximum and mean of the values recorded since start or the last
// reset (gaps left out), in the stored unit.
struct RowStats {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    std::uint64_t count = 0;

    bool Empty() const { return count == 0; }
    double Mean() const { return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / double(count); }
    void Add(double value);
};

class History {
public:
    static constexpr std::size_t kDayOfTicks = 24 * 60 * 60;

    // Keeps the last `capacity` ticks (at least one).
    explicit History(std::size_t capacity = kDayOfTicks);

    // Records one tick. Times are kept in order: a time before the last
    // one (the clock was set back) is recorded as the last one.
    void Record(std::chrono::system_clock::time_point time, const HistorySample &sample);

    std::size_t Capacity() const { return capacity_; }
    std::size_t Size() const { return size_; }
    // Ticks recorded since start (not only those still kept).
    std::uint64_t Recorded() const { return recorded_; }

    // Tick i of those kept, 0 the oldest: its time (ms since the epoch),
    // a column's value (NaN: a gap) and warning.
    std::int64_t Time(std::size_t i) const { return times_[Slot(i)]; }
    float Value(int column, std::size_t i) const { return values_[Index(column, Slot(i))]; }
    bool Warning(int column, std::size_t i) const;
    // The first tick kept at or after `timeMs` (Size() when none).
    std::size_t LowerBound(std::int64_t timeMs) const;

    // Calls visit(time, value, warning) for the ticks first..last-1 of a
    // column in order: the same as Time/Value/Warning, without working out
    // each tick's place in the ring anew.
    template <typename Visit>
    void ForEach(int column, std::size_t first, std::size_t last, Visit &&visit) const {
        if (last > size_) last = size_;
        if (first >= last) return;
        const float *values = &values_[Index(column, 0)];
        const std::uint64_t *bits = &warnings_[static_cast<std::size_t>(column) * words_];
        std::size_t slot = Slot(first);
        for (std::size_t i = first; i < last; ++i) {
            visit(times_[slot], values[slot], ((bits[slot / 64] >> (slot % 64)) & 1u) != 0);
            if (++slot == capacity_) slot = 0;
        }
    }

    const RowStats &Stats(int column) const { return stats_[static_cast<std::size_t>(column)]; }
    // Starts minimum, maximum and mean of every column afresh.
    void ResetStats();

private:
    std::size_t Slot(std::size_t i) const { return (head_ + capacity_ - size_ + i) % capacity_; }
    std::size_t Index(int column, std::size_t slot) const {
        return static_cast<std::size_t>(column) * capacity_ + slot;
    }

    std::size_t capacity_;
    std::size_t words_;      // 64-bit words of warning bits per column
    std::size_t head_ = 0;   // the slot the next tick goes to
    std::size_t size_ = 0;
    std::uint64_t recorded_ = 0;
    std::vector<std::int64_t> times_;   // per slot
    std::vector<float> values_;         // column-major: column * capacity + slot
    std::vector<std::uint64_t> warnings_;  // column-major bit sets
    std::array<RowStats, kReadingColumnCount> stats_;
};

}  // namespace corvmon
