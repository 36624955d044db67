// Opening and closing the access route: on the protected (NT-like) family
// the port driver is installed as a service from the image beside the
// module, started, and its device opened; at close the device is closed and
// the service stopped and deleted.
#pragma once

#include <cstdint>
#include <string>

namespace chipmod {

// HW_OpenDevFile: 1 when the route is ready. 0 after a service failure (a
// message was shown, the error code is unchanged) or with code 5 when the
// device does not open.
std::int32_t OpenAccessRoute() noexcept;

// HW_CloseDevFile: 1, or 0 when the service could not be removed.
std::int32_t CloseAccessRoute() noexcept;

// Installs (or reuses) and starts a kernel-driver service; shows a message
// and fails when that is impossible.
bool InstallDriverService(const std::string &name, const std::string &imagePath) noexcept;

// Stops and deletes a service; shows a message when the registry or the
// service cannot be opened.
bool RemoveDriverService(const std::string &name) noexcept;

// The driver image's full path: the module's directory and GenPort.sys.
std::string DriverImagePath();

}  // namespace chipmod
