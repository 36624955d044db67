// The real-ports driver image: decodes each request and serves it with the
// processor's in/out instructions. Starting it asks the system for the port
// privilege and fails with error 5 (access denied) without it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "genport/request.h"
#include "platform/port_bus.h"

namespace {

bool started = false;

std::uint32_t LoadLittleEndian(const std::uint8_t *bytes, std::uint32_t length) noexcept {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < length; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

void StoreLittleEndian(std::uint8_t *bytes, std::uint32_t value, std::uint32_t length) noexcept {
    for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Operation {
    std::uint32_t code;
    bool read;
    platform::PortWidth width;
};

constexpr Operation kOperations[] = {
    {GENPORT_READ_BYTE, true, platform::PortWidth::Byte},
    {GENPORT_READ_WORD, true, platform::PortWidth::Word},
    {GENPORT_READ_DWORD, true, platform::PortWidth::Dword},
    {GENPORT_WRITE_BYTE, false, platform::PortWidth::Byte},
    {GENPORT_WRITE_DWORD, false, platform::PortWidth::Dword},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GenPortStart(void) {
    const std::uint32_t error = platform::AcquirePortPrivilege();
    if (error != 0) {
        const int reason = errno;
        std::fprintf(stderr,
                     "GenPort (real ports): the system refused access to the I/O ports (%s); "
                     "the image needs the port privilege (root with CAP_SYS_RAWIO)\n",
                     std::strerror(reason));
        return static_cast<int32_t>(error);
    }
    started = true;
    return 0;
}

__attribute__((visibility("default"))) void GenPortStop(void) { started = false; }

__attribute__((visibility("default"))) int32_t GenPortRequest(uint32_t code, const void *input,
                                                              uint32_t inputLength, void *output,
                                                              uint32_t outputLength,
                                                              uint32_t *returned) {
    if (returned != nullptr) *returned = 0;
    if (!started || input == nullptr || inputLength < 4) return 0;
    const auto *in = static_cast<const std::uint8_t *>(input);
    const std::uint32_t port = LoadLittleEndian(in, 4);
    if (port > 0xFFFFu) return 0;

    for (const Operation &op : kOperations) {
        if (op.code != code) continue;
        const auto width = static_cast<std::uint32_t>(op.width);
        auto &bus = platform::ProcessorPortBus();
        if (op.read) {
            if (output == nullptr || outputLength < width) return 0;
            const std::uint32_t value = bus.In(static_cast<std::uint16_t>(port), op.width);
            StoreLittleEndian(static_cast<std::uint8_t *>(output), value, width);
            if (returned != nullptr) *returned = width;
            return 1;
        }
        if (inputLength < 4 + width) return 0;
        bus.Out(static_cast<std::uint16_t>(port), op.width, LoadLittleEndian(in + 4, width));
        return 1;
    }
    return 0;
}

}  // extern "C"
