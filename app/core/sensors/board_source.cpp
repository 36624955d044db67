#include "board_source.h"

namespace corvane::sensors {

namespace {

// The feature a board input is published as; nullptr for none.
const char *FeatureOf(const catalog::InputRow &row) {
    if (row.kind == catalog::Kind::Intrusion) return "intrusion0";
    return row.hwmonFeature;
}

Kind KindOfInput(catalog::Kind kind) {
    switch (kind) {
    case catalog::Kind::Voltage: return Kind::Voltage;
    case catalog::Kind::Temperature: return Kind::Temperature;
    case catalog::Kind::Fan: return Kind::Fan;
    case catalog::Kind::Intrusion: break;
    }
    return Kind::Intrusion;
}

}  // namespace

std::string BoardLabel(catalog::Input input) {
    const catalog::InputRow &row = catalog::Of(input);
    // Temperatures and fans share captions ("CPU"): their status names
    // say which ("CPU temperature", "CPU fan").
    if ((row.kind == catalog::Kind::Temperature || row.kind == catalog::Kind::Fan ||
         row.kind == catalog::Kind::Intrusion) &&
        row.statusName != nullptr)
        return row.statusName;
    return row.caption;
}

Reading ReadingOfBoard(const BoardReading &board) {
    Reading reading;
    reading.failure = board.failure;
    reading.messages = board.messages;
    const std::string driver = board.chip.empty() ? "w83781d" : board.chip;
    reading.chips.push_back(ChipInfo{kBoardChipKey, driver + "-" + kBoardChipBus, driver,
                                     "ISA adapter", "", driver});
    for (const BoardInput &input : board.inputs) {
        const catalog::InputRow &row = catalog::Of(input.input);
        const char *feature = FeatureOf(row);
        if (feature == nullptr || input.status == BoardInput::Status::Absent) continue;
        // Both processors' core voltages are the chip's in0, seen through
        // the board's processor switch: the first present one is it.
        bool taken = false;
        for (const SensorSample &sample : reading.sensors) taken = taken || sample.feature == feature;
        if (taken) continue;

        SensorSample sample;
        sample.chip = 0;
        sample.feature = feature;
        sample.kind = KindOfInput(row.kind);
        sample.label = BoardLabel(input.input);
        sample.inputFile = std::string(feature) + (row.kind == catalog::Kind::Intrusion ? "_alarm" : "_input");
        if (input.status == BoardInput::Status::Failed) {
            sample.status = ReadStatus::Failed;
            sample.failure = input.failure;
        } else {
            sample.value = input.value;
        }
        switch (row.kind) {
        case catalog::Kind::Voltage:
            sample.limits.min = input.low;
            sample.limits.max = input.high;
            break;
        case catalog::Kind::Temperature:
            sample.limits.max = input.high;
            sample.limits.maxHyst = input.low;
            break;
        case catalog::Kind::Fan: sample.limits.min = input.low; break;
        case catalog::Kind::Intrusion: break;
        }
        // The alarm word's bits reach as far as the status word shows them.
        if (row.kind != catalog::Kind::Intrusion && catalog::StatusWordBit(row.alarmBit) >= 0) {
            sample.alarmsKnown |= kAlarm;
            if (input.alarm) sample.alarms |= kAlarm;
        }
        reading.sensors.push_back(std::move(sample));
    }
    return reading;
}

}  // namespace corvane::sensors
