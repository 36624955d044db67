// The mask queries through which the monitor program reads every channel,
// the processor switch in front of the core-voltage input, and the small
// status exports.
#pragma once

#include <cstdint>

namespace chipmod {

// The time the switched input needs before it reads true.
inline constexpr std::uint32_t kSwitchSettleMilliseconds = 300;

// Sets (state true) or clears one bit of the general-purpose output
// register, writing the other 31 bits back as read, then waits for the
// input to settle. A bit number outside 0..30 does nothing.
void SetGeneralPurposeOutput(int bit, bool state) noexcept;

// The reading the mask names (the board's inputs, catalog/inputs.h; the
// processors' core voltages through the processor switch). Masks of
// channels the board lacks, and any mask outside the table, answer -1.0
// without touching a port.
float QueryVoltage(std::int32_t mask) noexcept;

// Masks 0x08 (processor) and 0x20 (third sensor) fill both floats; any
// other mask leaves them. 1, or 0 for a null pointer (nothing touched).
std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) noexcept;

// The fan the mask names, as its reading; -1 without touching a port for
// 0x40 (no such fan) and for any mask outside the table.
std::int32_t QueryFanSpeed(std::int32_t mask) noexcept;

// Writes 61, 3, 3, 3 into set[0..3]; 1 (0 for a null pointer).
std::int32_t QueryFunctionSet(std::int32_t *set) noexcept;

// *status = interrupt status 1 (0x41) << 8 | interrupt status 2 (0x42);
// 1 (0 for a null pointer, nothing read).
std::int32_t RegisterStatus(std::int32_t *status) noexcept;

// Sets the chassis-intrusion clear bit (0x80) of register 0x46, keeping the
// other bits as read; 1.
std::int32_t ResetChassis() noexcept;

}  // namespace chipmod
