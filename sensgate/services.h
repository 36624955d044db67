// The two services of this library that need no chip module.
#pragma once

#include <cstdint>

#include "platform/document.h"
#include "platform/power.h"

namespace sensgate {

// Opens `file` (relative names from `directory`) with the desktop's handler.
// Always 1: a missing file or handler is not reported. Null texts open nothing.
std::int32_t ViewDocument(const char *file, const char *directory,
                          platform::ProcessLauncher &launcher) noexcept;

// Applies the platform-kind rule to `version`, then asks for a power-off:
// the NT family must hold the power-off permission first, the consumer
// family asks directly, an unsupported version asks nothing. 1 when the
// request was accepted, 0 otherwise.
std::int32_t ShutdownSystem(std::uint32_t version, platform::PowerControl &power) noexcept;

// The power control the export uses; tests install their own.
platform::PowerControl &ActivePowerControl() noexcept;
void SetPowerControlForTesting(platform::PowerControl *control) noexcept;

}  // namespace sensgate
