// The system's service registry, as far as installing, starting, stopping
// and removing a kernel-driver service goes.
//
// On Windows this is the service control manager (win32/service.cpp). Other
// systems have no service manager for driver images; there the driver host
// (genport/host, library genport_host) supplies these functions by loading
// the image in-process, and a program that calls them links it.
//
// Every failing call reports a system error number; the ones callers act on
// are named below. Handles are move-only and close themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace platform {

using SystemError = std::uint32_t;

inline constexpr SystemError kErrorNone = 0;
inline constexpr SystemError kErrorFileNotFound = 2;
inline constexpr SystemError kErrorAccessDenied = 5;
inline constexpr SystemError kErrorInvalidHandle = 6;
inline constexpr SystemError kErrorNotEnoughMemory = 8;
inline constexpr SystemError kErrorInvalidData = 13;
inline constexpr SystemError kErrorProcNotFound = 127;
inline constexpr SystemError kErrorBadExeFormat = 193;
inline constexpr SystemError kErrorBadFileType = 222;
inline constexpr SystemError kErrorDirectoryNotSupported = 336;
inline constexpr SystemError kErrorServiceAlreadyRunning = 1056;
inline constexpr SystemError kErrorServiceDoesNotExist = 1060;
inline constexpr SystemError kErrorServiceNotActive = 1062;
inline constexpr SystemError kErrorServiceMarkedForDelete = 1072;
inline constexpr SystemError kErrorServiceExists = 1073;

// An open handle of the registry itself or of one service in it.
class ServiceHandle {
public:
    // What the backend keeps for an open handle; destroying it closes it.
    class Impl {
    public:
        virtual ~Impl() = default;
    };

    ServiceHandle() noexcept = default;
    explicit ServiceHandle(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    Impl *impl() const noexcept { return impl_.get(); }
    // Closes the handle now (also done by the destructor).
    void Close() noexcept { impl_.reset(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Opens the local machine's registry with all access. An empty handle and
// *error set on failure.
ServiceHandle OpenServiceRegistry(SystemError *error) noexcept;

// Registers a kernel-driver service started on demand with normal error
// control, whose image is the file at imagePath (an absolute path); display
// name = name. kErrorServiceExists when the name is taken.
ServiceHandle CreateKernelDriverService(const ServiceHandle &registry, const std::string &name,
                                        const std::string &imagePath, SystemError *error) noexcept;

// Opens an existing service with all access; kErrorServiceDoesNotExist
// when there is none of that name.
ServiceHandle OpenServiceByName(const ServiceHandle &registry, const std::string &name,
                                SystemError *error) noexcept;

// Starts the service: loads its image and runs the image's start entry.
// kErrorServiceAlreadyRunning when it runs already; kErrorFileNotFound when
// the image file is missing; kErrorDirectoryNotSupported when the image is
// a directory and kErrorBadFileType when it is another kind of non-regular
// file (a named pipe, a device); kErrorBadExeFormat when it cannot be
// loaded (a damaged or truncated file); otherwise the image's own start
// error.
SystemError StartService(const ServiceHandle &service) noexcept;

// Sends the stop control: the image's stop entry runs and the image is
// released. kErrorServiceNotActive when it is not running.
SystemError StopService(const ServiceHandle &service) noexcept;

// Marks the service for deletion; it disappears once it is stopped.
SystemError DeleteService(const ServiceHandle &service) noexcept;

}  // namespace platform
