// The five sized port operations and the two routes they take: the direct
// route (the port bus itself) on the old consumer family, otherwise one
// request to the port driver's device per access. Each access is a chip
// sequence of its own (chip_lock.h), so none runs inside another program's.
#include <cstddef>

#include "chip_access.h"
#include "chip_lock.h"
#include "genport/request.h"
#include "module_state.h"
#include "platform/message_sink.h"

namespace chipmod {

namespace {

// Pacing before every byte access and every dword write on the driver route.
constexpr std::uint32_t kRequestPacingMs = 3;

bool DirectRoute() noexcept { return State().kind == platform::PlatformKind::Win95Family; }

void StoreLittleEndian32(std::uint8_t *block, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A read request: the port in the read input block, the answer in the
// shared output block. Whether it succeeded goes unnoticed: the result is
// the low `width` bytes of the output block either way.
std::uint32_t DriverRead(std::uint32_t code, std::uint16_t port, std::uint32_t width) noexcept {
    ModuleState &state = State();
    StoreLittleEndian32(state.readInput.data(), port);
    state.device.Control(code, state.readInput.data(), 4, state.output.data(), width,
                         &state.returned);
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(state.output[i]) << (8 * i);
    return value;
}

// A write request: port then data in the write input block, no output
// block. Reports whether the driver served it.
bool DriverWrite(std::uint32_t code, std::uint16_t port, std::uint32_t value,
                 std::uint32_t dataLength) noexcept {
    ModuleState &state = State();
    StoreLittleEndian32(state.writeInput.data(), port);
    if (dataLength == 1) {
        state.writeInput[4] = static_cast<std::uint8_t>(value & 0xFFu);
    } else {
        StoreLittleEndian32(state.writeInput.data() + 4, value);
    }
    return state.device.Control(code, state.writeInput.data(), 4 + dataLength, nullptr, 0,
                                &state.returned);
}

}  // namespace

// A sequence that could not get the chip waits for nothing: it touched
// nothing that would need to settle.
void WaitMilliseconds(std::uint32_t n) noexcept {
    if (ChipUnreachable()) return;
    platform::WaitAtLeast(State().Clock(), n);
}

// Within a sequence that could not get the chip, reads answer all ones and
// writes are dropped, as on a bus where the chip does not answer.
std::uint8_t ReadPortByte(std::uint16_t port) noexcept {
    const ChipSequence sequence;
    if (ChipUnreachable()) return 0xFFu;
    if (DirectRoute())
        return static_cast<std::uint8_t>(State().Bus().In(port, platform::PortWidth::Byte) & 0xFFu);
    WaitMilliseconds(kRequestPacingMs);
    return static_cast<std::uint8_t>(DriverRead(GENPORT_READ_BYTE, port, 1));
}

std::uint16_t ReadPortWord(std::uint16_t port) noexcept {
    const ChipSequence sequence;
    if (ChipUnreachable()) return 0xFFFFu;
    if (DirectRoute())
        return static_cast<std::uint16_t>(State().Bus().In(port, platform::PortWidth::Word) &
                                          0xFFFFu);
    return static_cast<std::uint16_t>(DriverRead(GENPORT_READ_WORD, port, 2));
}

std::uint32_t ReadPortDword(std::uint16_t port) noexcept {
    const ChipSequence sequence;
    if (ChipUnreachable()) return 0xFFFFFFFFu;
    if (DirectRoute()) return State().Bus().In(port, platform::PortWidth::Dword);
    return DriverRead(GENPORT_READ_DWORD, port, 4);
}

void WritePortByte(std::uint16_t port, std::uint32_t value) noexcept {
    const ChipSequence sequence;
    if (ChipUnreachable()) return;
    if (DirectRoute()) {
        State().Bus().Out(port, platform::PortWidth::Byte, value & 0xFFu);
        return;
    }
    WaitMilliseconds(kRequestPacingMs);
    if (!DriverWrite(GENPORT_WRITE_BYTE, port, value, 1)) platform::ShowMessage("outp() err!", "");
}

void WritePortDword(std::uint16_t port, std::uint32_t value) noexcept {
    const ChipSequence sequence;
    if (ChipUnreachable()) return;
    if (DirectRoute()) {
        State().Bus().Out(port, platform::PortWidth::Dword, value);
        return;
    }
    WaitMilliseconds(kRequestPacingMs);
    DriverWrite(GENPORT_WRITE_DWORD, port, value, 4);
}

}  // namespace chipmod
