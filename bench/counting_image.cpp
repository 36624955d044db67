// A pass-through driver image for measurements: forwards every request to
// the real simulated-board image and counts the requests the chip module
// paces (byte reads, byte writes, dword writes) and the writes to the
// general-purpose output register, each of which is followed by a settling
// wait.
#include <dlfcn.h>

#include <cstdint>

#include "genport/request.h"

#define COUNTING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Forward {
    void *image = nullptr;
    GenPortStartFn start = nullptr;
    GenPortStopFn stop = nullptr;
    GenPortRequestFn request = nullptr;
};

Forward forward;
std::uint64_t paced = 0;
std::uint64_t settles = 0;
std::uint32_t gpoPort = 0x434;

std::uint32_t PortOf(const void *input, std::uint32_t length) {
    if (input == nullptr || length < 4) return 0xFFFFFFFFu;
    const auto *b = static_cast<const std::uint8_t *>(input);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

}  // namespace

COUNTING_EXPORT int32_t GenPortStart(void) {
    forward.image = dlopen(REAL_IMAGE, RTLD_NOW | RTLD_LOCAL);
    if (forward.image == nullptr) return 2;
    forward.start = reinterpret_cast<GenPortStartFn>(dlsym(forward.image, GENPORT_ENTRY_START));
    forward.stop = reinterpret_cast<GenPortStopFn>(dlsym(forward.image, GENPORT_ENTRY_STOP));
    forward.request =
        reinterpret_cast<GenPortRequestFn>(dlsym(forward.image, GENPORT_ENTRY_REQUEST));
    if (forward.start == nullptr || forward.stop == nullptr || forward.request == nullptr)
        return 127;
    return forward.start();
}

COUNTING_EXPORT void GenPortStop(void) {
    if (forward.stop != nullptr) forward.stop();
    if (forward.image != nullptr) dlclose(forward.image);
    forward = {};
}

COUNTING_EXPORT int32_t GenPortRequest(uint32_t code, const void *input, uint32_t inputLength,
                                       void *output, uint32_t outputLength, uint32_t *returned) {
    if (code == GENPORT_READ_BYTE || code == GENPORT_WRITE_BYTE || code == GENPORT_WRITE_DWORD)
        ++paced;
    if (code == GENPORT_WRITE_BYTE || code == GENPORT_WRITE_DWORD) {
        const std::uint32_t port = PortOf(input, inputLength);
        if (port >= gpoPort && port < gpoPort + 4) ++settles;
    }
    return forward.request(code, input, inputLength, output, outputLength, returned);
}

COUNTING_EXPORT void CountingImageReset(uint32_t generalPurposeOutputPort) {
    paced = 0;
    settles = 0;
    gpoPort = generalPurposeOutputPort;
}
COUNTING_EXPORT uint64_t CountingImagePaced(void) { return paced; }
COUNTING_EXPORT uint64_t CountingImageSettles(void) { return settles; }
