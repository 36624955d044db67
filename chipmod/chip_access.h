// The chip module's internal access to ports and chip registers. Every
// channel reaches the hardware only through these functions.
#pragma once

#include <cstdint>

#include "catalog/chip_registers.h"

namespace chipmod {

namespace chip = catalog::chip;

// ---- sized port operations (route chosen by the platform kind) ----------
// Byte reads, byte writes and dword writes on the driver route are paced
// (at least 3 ms each); word and dword reads are not.
std::uint8_t ReadPortByte(std::uint16_t port) noexcept;
std::uint16_t ReadPortWord(std::uint16_t port) noexcept;
std::uint32_t ReadPortDword(std::uint16_t port) noexcept;
void WritePortByte(std::uint16_t port, std::uint32_t value) noexcept;  // low 8 bits
void WritePortDword(std::uint16_t port, std::uint32_t value) noexcept;

// At least n milliseconds by the millisecond clock; sleeps, never spins.
void WaitMilliseconds(std::uint32_t n) noexcept;

// ---- chip registers through the index/data ports 0x295/0x296 -----------
// Makes bank 0..7 current, keeping bits 7..3 of the bank select register.
void SelectBank(std::uint8_t bank) noexcept;
std::uint8_t ReadChipRegister(std::uint8_t index) noexcept;
void WriteChipRegister(std::uint8_t index, std::uint32_t value) noexcept;  // low 8 bits

// The chip ID register (0x58, bank 0), the byte taken as signed and widened
// to 16 bits (0x90 gives 0xFF90).
std::uint16_t ReadChipId() noexcept;

// The south bridge's 32-bit general-purpose output register (0x434 until a
// bridge has been found).
std::uint16_t GeneralPurposeOutputPort() noexcept;

}  // namespace chipmod
