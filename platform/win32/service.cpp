#include "platform/service.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The header maps StartService to StartServiceA; here it names the layer's
// own function.
#undef StartService

namespace platform {

namespace {

// An open handle of the service control manager or of one service.
class ScmHandle final : public ServiceHandle::Impl {
public:
    explicit ScmHandle(SC_HANDLE h) noexcept : handle(h) {}
    ~ScmHandle() override { CloseServiceHandle(handle); }
    ScmHandle(const ScmHandle &) = delete;
    ScmHandle &operator=(const ScmHandle &) = delete;
    SC_HANDLE handle;
};

SC_HANDLE Raw(const ServiceHandle &handle) noexcept {
    return handle ? static_cast<const ScmHandle *>(handle.impl())->handle : nullptr;
}

// Wraps a handle the system gave, or reports the system's last error.
ServiceHandle Wrap(SC_HANDLE handle, SystemError *error) noexcept {
    if (handle == nullptr) {
        const DWORD last = GetLastError();
        if (error != nullptr) *error = last;
        return {};
    }
    try {
        ServiceHandle wrapped(std::make_unique<ScmHandle>(handle));
        if (error != nullptr) *error = kErrorNone;
        return wrapped;
    } catch (...) {
        CloseServiceHandle(handle);
        if (error != nullptr) *error = kErrorNotEnoughMemory;
        return {};
    }
}

SystemError Result(BOOL ok) noexcept { return ok ? kErrorNone : GetLastError(); }

}  // namespace

ServiceHandle OpenServiceRegistry(SystemError *error) noexcept {
    return Wrap(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), error);
}

ServiceHandle CreateKernelDriverService(const ServiceHandle &registry, const std::string &name,
                                        const std::string &imagePath, SystemError *error) noexcept {
    return Wrap(CreateServiceA(Raw(registry), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                               imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
                error);
}

ServiceHandle OpenServiceByName(const ServiceHandle &registry, const std::string &name,
                                SystemError *error) noexcept {
    return Wrap(OpenServiceA(Raw(registry), name.c_str(), SERVICE_ALL_ACCESS), error);
}

SystemError StartService(const ServiceHandle &service) noexcept {
    return Result(StartServiceA(Raw(service), 0, nullptr));
}

SystemError StopService(const ServiceHandle &service) noexcept {
    SERVICE_STATUS status{};
    return Result(ControlService(Raw(service), SERVICE_CONTROL_STOP, &status));
}

SystemError DeleteService(const ServiceHandle &service) noexcept {
    return Result(::DeleteService(Raw(service)));
}

}  // namespace platform
