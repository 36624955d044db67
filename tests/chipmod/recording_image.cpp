// A driver image for tests: every request is logged byte for byte and then
// served from a simulated board (board_access.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "board_access.h"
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

    if (!r.running) return 0;
    const std::optional<testimage::Access> access = testimage::Decode(code, input, inputLength);
    if (!access || (access->write ? r.failWrites : r.failReads)) return 0;
    return testimage::Serve(r.board, *access, output, outputLength, returned);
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
