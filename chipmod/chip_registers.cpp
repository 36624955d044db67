// The monitoring chip's registers, reached through its index and data ports.
#include "chip_access.h"
#include "chip_lock.h"
#include "module_state.h"

namespace chipmod {

void SelectBank(std::uint8_t bank) noexcept {
    WritePortByte(chip::kIndexPort, chip::kBankSelectRegister);
    const std::uint8_t current = ReadPortByte(chip::kDataPort);
    // The index port still names the bank select register.
    WritePortByte(chip::kDataPort, static_cast<std::uint8_t>((current & 0xF8u) | (bank & 0x07u)));
}

std::uint8_t ReadChipRegister(std::uint8_t index) noexcept {
    WritePortByte(chip::kIndexPort, index);
    return ReadPortByte(chip::kDataPort);
}

void WriteChipRegister(std::uint8_t index, std::uint32_t value) noexcept {
    WritePortByte(chip::kIndexPort, index);
    WritePortByte(chip::kDataPort, value & 0xFFu);
}

std::uint16_t ReadChipId() noexcept {
    const ChipSequence sequence;
    SelectBank(0);
    const auto id = static_cast<std::int8_t>(ReadChipRegister(chip::kChipIdRegister));
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(id));
}

std::uint16_t GeneralPurposeOutputPort() noexcept { return State().generalPurposeOutputPort; }

}  // namespace chipmod
