// What tests replace in the chip module: the system version value (and with
// it the route), the port bus of the direct route, the millisecond clock,
// the message sink and the directory the driver image is taken from.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/port_bus.h"

namespace chipmod::seams {

// Answers `version` instead of the system's version value.
void SetSystemVersion(std::uint32_t version) noexcept;
// The bus the direct route uses (nullptr: the processor's own ports).
void SetPortBus(platform::PortBus *bus) noexcept;
// The clock the waits use (nullptr: the system clock).
void SetClock(platform::Clock *clock) noexcept;
// Where messages go (nullptr: the system's own sink).
void SetMessageSink(platform::MessageSink *sink) noexcept;
// The directory (with a trailing separator) the driver image is taken from.
void SetModuleDirectory(const std::string &directory);

// Everything back to its value when the module was loaded: closes the
// device, forgets every replacement, clears the error code and the request
// blocks. Leaves the service registry alone.
void ResetModule() noexcept;

// The platform kind as the module currently holds it.
std::uint8_t CurrentPlatformKind() noexcept;

}  // namespace chipmod::seams
