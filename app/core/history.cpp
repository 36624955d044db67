#include "history.h"

#include <algorithm>

namespace corvmon {

void RowStats::Add(double value) {
    min = std::min(min, value);
    max = std::max(max, value);
    sum += value;
    ++count;
}

History::History(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      words_((capacity_ + 63) / 64),
      times_(capacity_, 0),
      values_(capacity_ * kReadingColumnCount, kGap),
      warnings_(words_ * kReadingColumnCount, 0) {}

void History::Record(std::chrono::system_clock::time_point time, const HistorySample &sample) {
    std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    if (size_ > 0) ms = std::max(ms, Time(size_ - 1));
    const std::size_t slot = head_;
    times_[slot] = ms;
    const std::size_t word = slot / 64;
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    for (int c = 0; c < kReadingColumnCount; ++c) {
        const float value = sample.values[static_cast<std::size_t>(c)];
        values_[Index(c, slot)] = value;
        std::uint64_t &bits = warnings_[static_cast<std::size_t>(c) * words_ + word];
        bits = (sample.warnings >> c) & 1u ? bits | bit : bits & ~bit;
        if (!IsGap(value)) stats_[static_cast<std::size_t>(c)].Add(value);
    }
    head_ = (head_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);
    ++recorded_;
}

bool History::Warning(int column, std::size_t i) const {
    const std::size_t slot = Slot(i);
    return (warnings_[static_cast<std::size_t>(column) * words_ + slot / 64] >> (slot % 64)) & 1u;
}

std::size_t History::LowerBound(std::int64_t timeMs) const {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (Time(mid) < timeMs) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void History::ResetStats() { stats_.fill(RowStats{}); }

}  // namespace corvmon
