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

#include "genport/request.h"
#include "sim/board.h"

#define SEQUENCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t kIndexPort = 0x295;
constexpr std::uint32_t kDataPort = 0x296;
constexpr std::uint32_t kBankSelect = 0x4E;

enum class Phase { Idle, Open, AwaitingData };

struct Image {
    sim::Board board{sim::Profile{}};
    std::uint32_t generalPurposeOutput = 0;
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

void Follow(std::uint32_t code, std::uint32_t port, std::uint32_t data) {
    Image &s = *image;
    const bool indexWrite = code == GENPORT_WRITE_BYTE && port == kIndexPort;
    if (s.phase == Phase::Idle) {
        if ((code == GENPORT_READ_DWORD && port == s.generalPurposeOutput) ||
            (indexWrite && data == kBankSelect)) {
            Note("begin");
            s.phase = Phase::Open;
        }
        if (s.phase == Phase::Idle) return;
    }
    if (indexWrite) {
        s.phase = data == kBankSelect ? Phase::Open : Phase::AwaitingData;
    } else if (port == kDataPort && s.phase == Phase::AwaitingData) {
        Note("end");
        s.phase = Phase::Idle;
    }
}

std::uint32_t Le(const std::uint8_t *bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

}  // namespace

SEQUENCE_EXPORT int32_t GenPortStart(void) {
    const char *path = std::getenv("CORVANE_SEQUENCE_LOG");
    if (path == nullptr) return 2;
    image = new Image;
    image->generalPurposeOutput = image->board.CurrentProfile().pmBase + 0x34u;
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
    if (image == nullptr || input == nullptr || inputLength < 4) return 0;
    const auto *in = static_cast<const std::uint8_t *>(input);
    const std::uint32_t port = Le(in, 4);
    const int width = code == GENPORT_READ_BYTE || code == GENPORT_WRITE_BYTE ? 1
                      : code == GENPORT_READ_WORD                            ? 2
                                                                             : 4;
    const bool write = code == GENPORT_WRITE_BYTE || code == GENPORT_WRITE_DWORD;
    if (write) {
        if (inputLength < std::uint32_t(4 + width)) return 0;
        const std::uint32_t data = Le(in + 4, width);
        Follow(code, port, data);
        image->board.Out(static_cast<std::uint16_t>(port), static_cast<platform::PortWidth>(width), data);
        if (returned != nullptr) *returned = 0;
        return 1;
    }
    if (output == nullptr || outputLength < std::uint32_t(width)) return 0;
    Follow(code, port, 0);
    const std::uint32_t value =
        image->board.In(static_cast<std::uint16_t>(port), static_cast<platform::PortWidth>(width));
    for (int i = 0; i < width; ++i)
        static_cast<std::uint8_t *>(output)[i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (returned != nullptr) *returned = std::uint32_t(width);
    return 1;
}
