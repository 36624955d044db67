// A driver image for the two-process test: serves every request from a
// simulated board of its own and appends a line to the file named by
// CORVANE_SEQUENCE_LOG where one of its process's chip sequences begins
// ("begin PID") and where it ends ("end PID"). The processes' boards are
// separate; the log is what they share.
//
// A sequence begins with a read of the general-purpose output register
// (the processor switch) or with the bank-select register named at the
// index port, and ends at the first data-port access after another register
// was named there.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "board_access.h"
#include "sim/board.h"

#define SEQUENCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint16_t kIndexPort = 0x295;
constexpr std::uint16_t kDataPort = 0x296;
constexpr std::uint32_t kBankSelect = 0x4E;

enum class Phase { Idle, Open, AwaitingData };

struct Image {
    sim::Board board{sim::Profile{}};
    std::uint16_t generalPurposeOutput = 0;
    int log = -1;
    Phase phase = Phase::Idle;
};

Image *image = nullptr;

void Note(const char *kind) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %ld\n", kind, static_cast<long>(getpid()));
    // One write per line: appends from both processes never mix inside a line.
    if (image->log >= 0 && write(image->log, line, static_cast<std::size_t>(length)) != length)
        std::abort();
}

void Follow(const testimage::Access &access) {
    Image &s = *image;
    const bool indexWrite = access.write && access.width == 1 && access.port == kIndexPort;
    if (s.phase == Phase::Idle) {
        if ((!access.write && access.width == 4 && access.port == s.generalPurposeOutput) ||
            (indexWrite && access.data == kBankSelect)) {
            Note("begin");
            s.phase = Phase::Open;
        }
        if (s.phase == Phase::Idle) return;
    }
    if (indexWrite) {
        s.phase = access.data == kBankSelect ? Phase::Open : Phase::AwaitingData;
    } else if (access.port == kDataPort && s.phase == Phase::AwaitingData) {
        Note("end");
        s.phase = Phase::Idle;
    }
}

}  // namespace

SEQUENCE_EXPORT int32_t GenPortStart(void) {
    const char *path = std::getenv("CORVANE_SEQUENCE_LOG");
    if (path == nullptr) return 2;
    image = new Image;
    image->generalPurposeOutput = static_cast<std::uint16_t>(image->board.CurrentProfile().pmBase + 0x34);
    image->log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return image->log >= 0 ? 0 : 5;
}

SEQUENCE_EXPORT void GenPortStop(void) {
    if (image == nullptr) return;
    if (image->log >= 0) close(image->log);
    delete image;
    image = nullptr;
}

SEQUENCE_EXPORT int32_t GenPortRequest(uint32_t code, const void *input, uint32_t inputLength,
                                       void *output, uint32_t outputLength, uint32_t *returned) {
    if (image == nullptr) return 0;
    const std::optional<testimage::Access> access = testimage::Decode(code, input, inputLength);
    if (!access) return 0;
    Follow(*access);
    return testimage::Serve(image->board, *access, output, outputLength, returned);
}
