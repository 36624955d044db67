// The chain of the sensor interface library as a source of the sensor set:
// the simulated board, or the board the interface library reads, whose
// inputs are published under the names the kernel's w83781d driver gives
// the chip at ISA port 0x290: chip "platform_w83781d_656" (the platform
// device w83781d.656, as node_exporter names it), features in0..in8,
// temp1..temp3, fan1..fan3 (catalog/inputs.h, each input's kernel feature),
// and intrusion0 for the chassis latch, which that driver keeps as bit 12
// of its alarm word.
//
// The reader of the chain (the program's: corvsense's chip reader,
// corvmon's device thread) fills a BoardReading; this source names it.
//
// Plain C++20 and the catalog's constants.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/inputs.h"
#include "source.h"

namespace corvane::sensors {

// The chip's key and libsensors' name for it.
inline constexpr const char *kBoardChipKey = "platform_w83781d_656";
inline constexpr const char *kBoardChipBus = "isa-0290";

// One board input as the chain read it.
struct BoardInput {
    enum class Status : std::uint8_t {
        Read,    // `value` holds the reading
        Absent,  // no sensor behind it: an empty processor socket, an input the source leaves
                 // unconnected. Never a sensor, never judged
        Failed,  // the source could not read it; `failure` says why
    };
    catalog::Input input{};
    Status status = Status::Read;
    double value = 0;  // volts, degrees Celsius, rpm (a stopped fan reads 0), 1 for an opened chassis
    // The chip's limit registers. A temperature's low one is where its
    // over-temperature alarm clears again: its hysteresis, not a limit.
    std::optional<double> low, high;
    bool alarm = false;  // the input's bit of the chip's alarm word
    std::string failure;
};

struct BoardReading {
    std::vector<BoardInput> inputs;
    std::string chip;  // the chip's driver name: "w83782d" or "w83781d"
    // Why the reading failed as a whole (the chip busy, a failed call of
    // the library); empty when it did not.
    std::string failure;
    std::vector<std::string> messages;
};

class BoardReader {
public:
    virtual ~BoardReader() = default;
    // "simulated" (the simulated board), "kernel" (the driver image reads
    // the kernel's sensors), "ports" (an image that describes nothing).
    virtual std::string_view Origin() const = 0;
    virtual std::string Summary() const = 0;
    virtual BoardReading ReadBoard() = 0;
};

// A board reading under the kernel's names: one chip, each input with a
// sensor behind it its feature's sample (the first present processor's
// core voltage as in0, as the chip shows it), limits as the driver reports
// them (min and max; a temperature's max and max_hyst), the alarm word's
// bits as each sensor's alarm flag.
Reading ReadingOfBoard(const BoardReading &board);

// The label a board input's sensor gets: "CPU1 VCore", "+3.3V",
// "CPU temperature", "CHA fan", "chassis intrusion".
std::string BoardLabel(catalog::Input input);

class BoardSource final : public Source {
public:
    explicit BoardSource(std::unique_ptr<BoardReader> reader) : reader_(std::move(reader)) {}

    std::string_view Origin() const override { return reader_->Origin(); }
    std::string Summary() const override { return reader_->Summary(); }
    Reading Read() override { return ReadingOfBoard(reader_->ReadBoard()); }

private:
    std::unique_ptr<BoardReader> reader_;
};

}  // namespace corvane::sensors
