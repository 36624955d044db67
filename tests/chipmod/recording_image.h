// The test-only hooks of the recording driver image. The image serves every
// request from a simulated board (the built-in healthy board) and keeps each
// request exactly as it arrived, so tests can decode the wire format
// themselves.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct RecordedRequest {
    std::uint32_t code;
    std::uint32_t inputLength;
    std::uint32_t outputLength;
    std::uint8_t input[16];  // the first inputLength bytes (at most 16)
    bool hadInput;           // an input block was passed
    bool hadOutput;          // an output block was passed
    bool hadReturned;        // a returned-length counter was passed
};

// Forgets the log and the counts, serves requests again, starts cleanly,
// puts the board back to its power-on state.
typedef void (*RecorderResetFn)(void);
// The error the next starts answer (0: start normally).
typedef void (*RecorderSetStartErrorFn)(int32_t error);
// Makes read or write requests fail (the output block stays untouched).
typedef void (*RecorderFailFn)(int32_t reads, int32_t writes);
typedef std::size_t (*RecorderCountFn)(void);
typedef int32_t (*RecorderEntryFn)(std::size_t index, RecordedRequest *entry);
// How often the start and stop entries ran.
typedef int32_t (*RecorderStartsFn)(void);
typedef int32_t (*RecorderStopsFn)(void);

}  // extern "C"
