#include "sensor_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvmon {

using corvane::sensors::Kind;
using corvane::sensors::Sensor;
using corvane::sensors::State;

namespace {

// The finest step of each kind: more digits than the window shows.
double FirstStep(Kind kind) {
    switch (kind) {
    case Kind::Voltage:
    case Kind::Current:
    case Kind::Power: return 0.001;
    case Kind::Temperature:
    case Kind::Humidity: return 0.01;
    case Kind::Fan:
    case Kind::Energy:
    case Kind::Intrusion: return 1;
    }
    return 1;
}

}  // namespace

SensorHistory::SensorHistory(std::size_t capacity, std::size_t maxSensors)
    : capacity_(std::max<std::size_t>(capacity, 1)), maxSensors_(maxSensors), times_(capacity_, 0) {}

std::size_t SensorHistory::BytesPerSensor(std::size_t capacity) {
    return capacity * sizeof(std::int16_t) + (capacity + 63) / 64 * sizeof(std::uint64_t);
}

std::size_t SensorHistory::MemoryBytes() const {
    return times_.size() * sizeof(std::int32_t) + rings_.size() * BytesPerSensor(capacity_);
}

int SensorHistory::RingOf(std::string_view key) const {
    const auto found = ringOf_.find(std::string(key));
    return found == ringOf_.end() ? -1 : found->second;
}

bool SensorHistory::Warning(int ring, std::size_t i) const {
    const std::size_t slot = Slot(i);
    return ((Ring(ring).warnings[slot / 64] >> (slot % 64)) & 1u) != 0;
}

std::size_t SensorHistory::LowerBound(std::int64_t timeMs) const {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Time(middle) < timeMs) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

float SensorHistory::Decode(const RingData &ring, std::size_t slot) {
    const std::int16_t code = ring.values[slot];
    if (code == kGapCode) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(code * ring.step);
}

void SensorHistory::Store(RingData &ring, std::size_t slot, double value) {
    double steps = std::round(value / ring.step);
    while (std::fabs(steps) > 32767) {
        // Coarser: every value kept so far rounded to ten steps.
        ring.step *= 10;
        for (std::int16_t &code : ring.values) {
            if (code != kGapCode) code = static_cast<std::int16_t>(std::lround(code / 10.0));
        }
        steps = std::round(value / ring.step);
    }
    ring.values[slot] = static_cast<std::int16_t>(steps);
}

std::size_t SensorHistory::Record(std::int64_t timeMs, const std::vector<Sensor> &sensors) {
    if (size_ > 0) {
        timeMs = std::max(timeMs, Time(size_ - 1));
    } else {
        base_ = timeMs;
    }
    if (timeMs - base_ > std::numeric_limits<std::int32_t>::max()) {
        // Beyond the offsets' reach (every 24 days, or the clock set
        // forward): the newest time becomes the base, the kept ticks'
        // offsets go below it, held at the lowest one can be.
        for (std::size_t i = 0; i < size_; ++i) {
            std::int32_t &offset = times_[Slot(i)];
            offset = static_cast<std::int32_t>(
                std::max<std::int64_t>(base_ + offset - timeMs, std::numeric_limits<std::int32_t>::min()));
        }
        base_ = timeMs;
    }
    const std::size_t slot = head_;
    times_[slot] = static_cast<std::int32_t>(timeMs - base_);
    head_ = (head_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);

    std::vector<bool> written(rings_.size(), false);
    std::size_t refused = 0;
    for (const Sensor &sensor : sensors) {
        int ring = RingOf(sensor.key);
        if (ring < 0) {
            if (sensor.hidden) continue;
            if (rings_.size() >= maxSensors_) {
                ++refused;
                continue;
            }
            RingData fresh;
            fresh.key = sensor.key;
            fresh.step = FirstStep(sensor.kind);
            fresh.values.assign(capacity_, kGapCode);
            fresh.warnings.assign((capacity_ + 63) / 64, 0);
            rings_.push_back(std::move(fresh));
            written.push_back(false);
            ring = static_cast<int>(rings_.size() - 1);
            ringOf_.emplace(sensor.key, ring);
        }
        RingData &r = rings_[static_cast<std::size_t>(ring)];
        written[static_cast<std::size_t>(ring)] = true;
        const bool shown = !sensor.hidden && !sensor.late && sensor.value.has_value();
        if (shown) {
            Store(r, slot, *sensor.value);
        } else {
            r.values[slot] = kGapCode;
        }
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        if (shown && sensor.state == State::Warning) {
            r.warnings[slot / 64] |= bit;
        } else {
            r.warnings[slot / 64] &= ~bit;
        }
    }
    // A ring whose sensor the caller left out records a gap.
    for (std::size_t ring = 0; ring < rings_.size(); ++ring) {
        if (written[ring]) continue;
        rings_[ring].values[slot] = kGapCode;
        rings_[ring].warnings[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
    }
    return refused;
}

}  // namespace corvmon
