// The chain of the sensor interface library as the sensor set's board
// reader: each reading is one ChipReader reading (the chip opened first
// when it is not yet, for a reader started while the chip was busy), told
// as a BoardReading: every board input with its limit registers and its
// bit of the alarm word; an empty processor socket and an input the
// driver image leaves unconnected absent; an input the image could not
// read failed with its note; a reading that could not get the chip, that
// the library reported a failed call for or the device refused requests
// in, failed as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board_source.h"
#include "chip_reader.h"

namespace corvsense {

// The failure of a reading a stop request cut short.
inline constexpr const char *kInterrupted = "interrupted";

class ChainReader final : public corvane::sensors::BoardReader {
public:
    // `recheck`: after each reading ask the library whether the chip still
    // answered (its pending error code, the chip identified again), as a
    // reader that goes on reading does; a single reading asks nothing more.
    ChainReader(ChipReader &reader, bool recheck) : reader_(reader), recheck_(recheck) {}

    std::string_view Origin() const override { return origin_; }
    std::string Summary() const override { return summary_; }
    corvane::sensors::BoardReading ReadBoard() override;

    // The latest reading that got the chip: its identity, status word,
    // function set and the driver image's description.
    const Snapshot *Latest() const { return latest_ ? &*latest_ : nullptr; }

    // Takes the driver image's description of what it reads (after the
    // device was opened), for Origin and Summary.
    void Describe(const Snapshot *snapshot);

private:
    ChipReader &reader_;
    bool recheck_ = false;
    std::optional<Snapshot> latest_;
    std::uint64_t failedBefore_ = 0;
    int goodSinceLimits_ = 0;
    std::string origin_ = "ports";
    std::string summary_ = "the chip's ports";
};

// The board reading of one snapshot: each input's value, limits and alarm
// bit, what the source's description says of it (`failedBefore`: the
// image's count of refused requests before the reading).
corvane::sensors::BoardReading BoardReadingOf(const Snapshot &snapshot, std::uint64_t failedBefore);

}  // namespace corvsense
