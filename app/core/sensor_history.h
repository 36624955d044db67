// What corvmon keeps of the sensor set's readings: the last day of every
// shown sensor, for the Sensors window's trend lines and the History
// window.
//
// One ring of times (a tick per reading of the set) shared by every
// sensor, and a ring per sensor of 16-bit values and a warning bit per
// tick. A sensor gets its ring at the first reading in which it is shown
// (not hidden), filled with gaps, so memory is fixed from then on and
// recording a reading never allocates for a sensor that already has one.
// A hidden sensor, one without a value (a fault, gone) and one whose
// reading was late record a gap. Memory per sensor at a day of one-second
// readings: 86,400 x 2 bytes + 86,400 bits = 183.6 kB (about 179 KiB);
// 100 sensors take about 18 MiB, plus the times' 338 KiB (a 32-bit
// offset in ms a tick from a base time: exact to the millisecond for every
// tick within 24 days of the newest, and a clock set forward further keeps
// the older ticks, in order, 24 days before it, beyond every view). At most
// kMaxSensors sensors get a ring; a machine with more has no history for
// the rest (said once by the caller).
//
// A value is stored as a whole number of steps of its ring's own step
// (1 mV and 1 mA, 0.01 °C and %RH, 1 mW, 1 rpm, 1 J): exact to more digits
// than the window shows. A value too large for 16 bits at that step makes
// the ring's step ten times coarser, its past values rounded to it; no
// sensor the set accepts needs more than a few such steps.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sensor_set.h"

namespace corvmon {

class SensorHistory {
public:
    static constexpr std::size_t kDayOfTicks = 24 * 60 * 60;
    static constexpr std::size_t kMaxSensors = 256;

    explicit SensorHistory(std::size_t capacity = kDayOfTicks, std::size_t maxSensors = kMaxSensors);

    // The memory one sensor's ring takes (values and warning bits).
    static std::size_t BytesPerSensor(std::size_t capacity);

    // One reading of the set at `timeMs` (ms since the epoch; kept in
    // order: a time before the last one is recorded as the last one).
    // Returns the number of sensors that wanted a ring and got none
    // because kMaxSensors were taken (0 in the usual case).
    std::size_t Record(std::int64_t timeMs, const std::vector<corvane::sensors::Sensor> &sensors);

    std::size_t Capacity() const { return capacity_; }
    std::size_t Size() const { return size_; }
    std::size_t Rings() const { return rings_.size(); }
    // The ring of a sensor's key, -1 when it has none.
    int RingOf(std::string_view key) const;
    const std::string &KeyOf(int ring) const { return rings_[static_cast<std::size_t>(ring)].key; }

    // Tick i of those kept, 0 the oldest.
    std::int64_t Time(std::size_t i) const { return base_ + times_[Slot(i)]; }
    // NaN: a gap.
    float Value(int ring, std::size_t i) const { return Decode(Ring(ring), Slot(i)); }
    bool Warning(int ring, std::size_t i) const;
    // The first tick kept at or after `timeMs` (Size() when none).
    std::size_t LowerBound(std::int64_t timeMs) const;

    // visit(time, value, warning) for ticks first..last-1 of a ring.
    template <typename Visit>
    void ForEach(int ring, std::size_t first, std::size_t last, Visit &&visit) const {
        if (last > size_) last = size_;
        if (first >= last) return;
        const RingData &r = Ring(ring);
        std::size_t slot = Slot(first);
        for (std::size_t i = first; i < last; ++i) {
            visit(base_ + times_[slot], Decode(r, slot), ((r.warnings[slot / 64] >> (slot % 64)) & 1u) != 0);
            if (++slot == capacity_) slot = 0;
        }
    }

    // What the rings and the times take now.
    std::size_t MemoryBytes() const;

private:
    static constexpr std::int16_t kGapCode = std::numeric_limits<std::int16_t>::min();
    struct RingData {
        std::string key;
        double step = 1;
        std::vector<std::int16_t> values;
        std::vector<std::uint64_t> warnings;
    };
    const RingData &Ring(int ring) const { return rings_[static_cast<std::size_t>(ring)]; }
    std::size_t Slot(std::size_t i) const { return (head_ + capacity_ - size_ + i) % capacity_; }
    static float Decode(const RingData &ring, std::size_t slot);
    static void Store(RingData &ring, std::size_t slot, double value);

    std::size_t capacity_;
    std::size_t maxSensors_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    // Tick times: base_ + times_[slot], ms since the epoch.
    std::int64_t base_ = 0;
    std::vector<std::int32_t> times_;
    std::vector<RingData> rings_;
    std::unordered_map<std::string, int> ringOf_;
};

}  // namespace corvmon
