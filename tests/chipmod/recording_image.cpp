// A driver image for tests: every request is logged byte for byte and then
// served from a simulated board. Its decoding is written here on its own, so
// it checks the chip module's encoding instead of repeating it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "recording_image.h"
#include "sim/board.h"

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

sim::Profile QuietBoard() {
    sim::Profile profile = sim::DefaultProfile();
    profile.jitter = false;
    return profile;
}

struct Recorder {
    std::vector<RecordedRequest> log;
    sim::Board board{QuietBoard()};
    int32_t startError = 0;
    bool failReads = false;
    bool failWrites = false;
    bool running = false;
    int32_t starts = 0;
    int32_t stops = 0;
};

Recorder &State() {
    static Recorder recorder;
    return recorder;
}

std::uint32_t Le(const std::uint8_t *bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

}  // namespace

RECORDER_EXPORT int32_t GenPortStart(void) {
    Recorder &r = State();
    ++r.starts;
    if (r.startError != 0) return r.startError;
    r.running = true;
    return 0;
}

RECORDER_EXPORT void GenPortStop(void) {
    ++State().stops;
    State().running = false;
}

RECORDER_EXPORT int32_t GenPortRequest(uint32_t code, const void *input, uint32_t inputLength,
                                       void *output, uint32_t outputLength,
                                       uint32_t *returned) {
    Recorder &r = State();
    RecordedRequest entry{};
    entry.code = code;
    entry.inputLength = inputLength;
    entry.outputLength = outputLength;
    entry.hadInput = input != nullptr;
    entry.hadOutput = output != nullptr;
    entry.hadReturned = returned != nullptr;
    if (input != nullptr)
        std::memcpy(entry.input, input, std::min<std::size_t>(inputLength, sizeof entry.input));
    r.log.push_back(entry);

    if (!r.running || input == nullptr || inputLength < 4) return 0;
    const auto *in = static_cast<const std::uint8_t *>(input);
    const auto port = static_cast<std::uint16_t>(Le(in, 4));
    // Read byte/word/dword are functions 0x900..0x902 with read access,
    // write byte/dword 0x910 and 0x912 with write access.
    switch (code) {
        case 0x9C406400u:
        case 0x9C406404u:
        case 0x9C406408u: {
            const int width = code == 0x9C406400u ? 1 : code == 0x9C406404u ? 2 : 4;
            if (r.failReads || output == nullptr || outputLength < std::uint32_t(width)) return 0;
            const std::uint32_t value =
                r.board.In(port, static_cast<platform::PortWidth>(width));
            for (int i = 0; i < width; ++i)
                static_cast<std::uint8_t *>(output)[i] = static_cast<std::uint8_t>(value >> (8 * i));
            if (returned != nullptr) *returned = std::uint32_t(width);
            return 1;
        }
        case 0x9C40A440u:
        case 0x9C40A448u: {
            const int width = code == 0x9C40A440u ? 1 : 4;
            if (r.failWrites || inputLength < std::uint32_t(4 + width)) return 0;
            r.board.Out(port, static_cast<platform::PortWidth>(width), Le(in + 4, width));
            if (returned != nullptr) *returned = 0;
            return 1;
        }
        default:
            return 0;
    }
}

RECORDER_EXPORT void RecorderReset(void) {
    Recorder &r = State();
    r.log.clear();
    r.board = sim::Board(QuietBoard());
    r.startError = 0;
    r.failReads = false;
    r.failWrites = false;
    r.starts = 0;
    r.stops = 0;
}

RECORDER_EXPORT void RecorderSetStartError(int32_t error) { State().startError = error; }

RECORDER_EXPORT void RecorderFail(int32_t reads, int32_t writes) {
    State().failReads = reads != 0;
    State().failWrites = writes != 0;
}

RECORDER_EXPORT std::size_t RecorderCount(void) { return State().log.size(); }

RECORDER_EXPORT int32_t RecorderEntry(std::size_t index, RecordedRequest *entry) {
    if (index >= State().log.size() || entry == nullptr) return 0;
    *entry = State().log[index];
    return 1;
}

RECORDER_EXPORT int32_t RecorderStarts(void) { return State().starts; }
RECORDER_EXPORT int32_t RecorderStops(void) { return State().stops; }
