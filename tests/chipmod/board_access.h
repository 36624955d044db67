// Serving driver requests from a simulated board, for the test driver
// images. The wire format is decoded here on its own (literal control
// codes, not the protocol header), so the images check the chip module's
// encoding instead of repeating it.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/board.h"

namespace testimage {

inline std::uint32_t LittleEndian(const std::uint8_t *bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

struct Access {
    bool write = false;
    int width = 1;  // bytes: 1, 2 or 4
    std::uint16_t port = 0;
    std::uint32_t data = 0;  // what a write stores
};

// The access a request asks for; nothing for an unknown code or a missing
// or short input block.
inline std::optional<Access> Decode(std::uint32_t code, const void *input,
                                    std::uint32_t inputLength) {
    if (input == nullptr || inputLength < 4) return std::nullopt;
    Access access;
    // Read byte/word/dword are functions 0x900..0x902 with read access,
    // write byte/dword 0x910 and 0x912 with write access.
    switch (code) {
        case 0x9C406400u: access.width = 1; break;
        case 0x9C406404u: access.width = 2; break;
        case 0x9C406408u: access.width = 4; break;
        case 0x9C40A440u: access.write = true; access.width = 1; break;
        case 0x9C40A448u: access.write = true; access.width = 4; break;
        default: return std::nullopt;
    }
    const auto *in = static_cast<const std::uint8_t *>(input);
    if (access.write && inputLength < std::uint32_t(4 + access.width)) return std::nullopt;
    access.port = static_cast<std::uint16_t>(LittleEndian(in, 4));
    if (access.write) access.data = LittleEndian(in + 4, access.width);
    return access;
}

// Performs the access on the board: 1, or 0 for a read without room for its
// answer (the output block then stays as it was).
inline std::int32_t Serve(sim::Board &board, const Access &access, void *output,
                          std::uint32_t outputLength, std::uint32_t *returned) {
    const auto width = static_cast<platform::PortWidth>(access.width);
    if (access.write) {
        board.Out(access.port, width, access.data);
        if (returned != nullptr) *returned = 0;
        return 1;
    }
    if (output == nullptr || outputLength < std::uint32_t(access.width)) return 0;
    const std::uint32_t value = board.In(access.port, width);
    for (int i = 0; i < access.width; ++i)
        static_cast<std::uint8_t *>(output)[i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (returned != nullptr) *returned = std::uint32_t(access.width);
    return 1;
}

}  // namespace testimage
