#include "chain_reader.h"

#include <cstdlib>

#include "catalog/inputs.h"
#include "number_text.h"

namespace corvsense {

namespace {

using corvane::sensors::BoardInput;
using corvane::sensors::BoardReading;

// The limit registers are read with every this many good readings; in
// between the last ones read are kept (they change only when written, and
// reading them takes about half of a reading's time).
constexpr int kLimitsEvery = 10;

// The chip module's single-precision numbers as the decimal they stand
// for (six significant digits, the shortest that reads back): -12.0357,
// not -12.035725116729736.
double Decimal(float value) {
    const std::string text = NumberText(value);
    return std::strtod(text.c_str(), nullptr);
}

bool AlarmBit(const Snapshot &s, catalog::Input input) {
    const int bit = catalog::StatusWordBit(catalog::Of(input).alarmBit);
    return bit >= 0 && ((s.status >> bit) & 1) != 0;
}

// What the driver image says of an input: absent (no sensor feeds it) or
// failed (not read), or nothing.
void ApplyDescription(const Snapshot &s, BoardInput &input) {
    if (!s.source || s.source->inputs.empty()) return;
    for (const genport::DescribedInput &described : s.source->inputs) {
        if (described.key != catalog::Of(input.input).key) continue;
        if (const auto problem = genport::InputProblem(described)) {
            input.status = BoardInput::Status::Failed;
            input.failure = described.note;
        } else if (described.feature.empty()) {
            input.status = BoardInput::Status::Absent;
        }
        return;
    }
}

}  // namespace

BoardReading BoardReadingOf(const Snapshot &s, std::uint64_t failedBefore) {
    BoardReading board;
    board.chip = s.chip.chipId == catalog::chip::kW83782dId ? "w83782d" : "w83781d";
    if (s.source) {
        // Requests the device refused: nothing in the reading is the chip's.
        if (s.source->failedRequests > failedBefore) {
            board.failure = "the device refused " +
                            std::to_string(s.source->failedRequests - failedBefore) + " requests";
            return board;
        }
        // A source that is lost names no sensor for any input.
        for (const genport::DescribedInput &described : s.source->inputs) {
            if (described.feature.empty())
                if (const auto problem = genport::InputProblem(described)) {
                    board.failure = *problem;
                    return board;
                }
        }
    }
    for (const VoltageReading &v : s.voltages) {
        BoardInput input;
        input.input = v.input;
        input.value = Decimal(v.volts);
        if (v.low) input.low = Decimal(*v.low);
        if (v.high) input.high = Decimal(*v.high);
        input.alarm = AlarmBit(s, v.input);
        if (!v.present) input.status = BoardInput::Status::Absent;
        ApplyDescription(s, input);
        board.inputs.push_back(std::move(input));
    }
    for (const TemperatureReading &t : s.temperatures) {
        BoardInput input;
        input.input = t.input;
        input.value = Decimal(t.reading.celsius);
        if (t.low) input.low = Decimal(t.low->celsius);
        if (t.high) input.high = Decimal(t.high->celsius);
        input.alarm = AlarmBit(s, t.input);
        ApplyDescription(s, input);
        board.inputs.push_back(std::move(input));
    }
    for (const FanReading &f : s.fans) {
        BoardInput input;
        input.input = f.input;
        // Stopped, or no count: the kernel's driver shows 0 rpm.
        input.value = f.rpm > 0 ? f.rpm : 0;
        if (f.low) input.low = *f.low;
        input.alarm = AlarmBit(s, f.input);
        ApplyDescription(s, input);
        board.inputs.push_back(std::move(input));
    }
    BoardInput chassis;
        chassis.input = catalog::Input::Chassis;
    chassis.value = AlarmBit(s, catalog::Input::Chassis) ? 1 : 0;
    chassis.alarm = chassis.value != 0;
    ApplyDescription(s, chassis);
    board.inputs.push_back(std::move(chassis));
    return board;
}

void ChainReader::Describe(const Snapshot *snapshot) {
    const std::optional<genport::SourceDescription> described =
        snapshot != nullptr ? snapshot->source : reader_.Description();
    if (!described) {
        origin_ = "ports";
        summary_ = "the chip's ports";
        return;
    }
    origin_ = described->source;
    summary_ = genport::SourceSummary(*described);
}

BoardReading ChainReader::ReadBoard() {
    BoardReading board;
    if (!reader_.IsOpen()) {
        // Started while the chip was busy: opened once it is free.
        if (const corvane::Result<void> opened = reader_.Open(); !opened) {
            board.failure = opened.error();
            return board;
        }
        Describe(nullptr);
    }
    const bool keepLimits = latest_ && goodSinceLimits_ < kLimitsEvery;
    Snapshot snapshot;
    if (!reader_.Read(&snapshot, keepLimits ? &*latest_ : nullptr)) {
        board.failure = kInterrupted;
        return board;
    }
    if (const corvane::Result<void> turn = reader_.HadTheChip(); !turn) {
        board.failure = turn.error();
        return board;
    }
    corvane::Result<void> answer = corvane::Ok();
    if (recheck_) answer = reader_.Recheck(&snapshot);
    board = BoardReadingOf(snapshot, failedBefore_);
    if (snapshot.source) failedBefore_ = snapshot.source->failedRequests;
    if (board.failure.empty() && !answer) board.failure = answer.error();
    if (!board.failure.empty()) return board;
    goodSinceLimits_ = keepLimits ? goodSinceLimits_ + 1 : 1;
    Describe(&snapshot);
    latest_ = std::move(snapshot);
    return board;
}

}  // namespace corvsense
