#include "platform/service.h"

#include <sys/stat.h>

#include <cerrno>

#include "driver_registry.h"

namespace platform {

// A handle of the registry (record empty) or of one service.
class ServiceHandle::Impl {
public:
    std::shared_ptr<posix::ServiceRecord> record;
};

ServiceHandle::ServiceHandle() noexcept = default;
ServiceHandle::ServiceHandle(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
ServiceHandle::~ServiceHandle() = default;
ServiceHandle::ServiceHandle(ServiceHandle &&) noexcept = default;
ServiceHandle &ServiceHandle::operator=(ServiceHandle &&) noexcept = default;
void ServiceHandle::Close() noexcept { impl_.reset(); }

namespace posix {

DriverRegistry &Registry() noexcept {
    static DriverRegistry registry;
    return registry;
}

}  // namespace posix

namespace {

// Stands for "invalid handle": a call given a closed handle or a registry
// handle where a service handle is needed.
constexpr SystemError kErrorInvalidHandle = 6;

bool IsRegistryHandle(const ServiceHandle &handle) noexcept {
    return handle && handle.impl()->record == nullptr;
}

ServiceHandle HandleOf(std::shared_ptr<posix::ServiceRecord> record) {
    auto impl = std::make_unique<ServiceHandle::Impl>();
    impl->record = std::move(record);
    return ServiceHandle(std::move(impl));
}

void Report(SystemError *error, SystemError value) noexcept {
    if (error != nullptr) *error = value;
}

}  // namespace

ServiceHandle OpenServiceRegistry(SystemError *error) noexcept {
    try {
        Report(error, kErrorNone);
        return HandleOf(nullptr);
    } catch (...) {
        Report(error, 8);  // not enough memory
        return {};
    }
}

ServiceHandle CreateKernelDriverService(const ServiceHandle &registry, const std::string &name,
                                        const std::string &imagePath, SystemError *error) noexcept {
    if (!IsRegistryHandle(registry)) {
        Report(error, kErrorInvalidHandle);
        return {};
    }
    try {
        auto &reg = posix::Registry();
        std::lock_guard lock(reg.mutex);
        const auto found = reg.services.find(name);
        if (found != reg.services.end()) {
            Report(error, found->second->markedForDelete ? kErrorServiceMarkedForDelete
                                                         : kErrorServiceExists);
            return {};
        }
        auto record = std::make_shared<posix::ServiceRecord>();
        record->name = name;
        record->imagePath = imagePath;
        reg.services.emplace(name, record);
        Report(error, kErrorNone);
        return HandleOf(std::move(record));
    } catch (...) {
        Report(error, 8);
        return {};
    }
}

ServiceHandle OpenServiceByName(const ServiceHandle &registry, const std::string &name,
                                SystemError *error) noexcept {
    if (!IsRegistryHandle(registry)) {
        Report(error, kErrorInvalidHandle);
        return {};
    }
    try {
        auto &reg = posix::Registry();
        std::lock_guard lock(reg.mutex);
        const auto found = reg.services.find(name);
        if (found == reg.services.end()) {
            Report(error, kErrorServiceDoesNotExist);
            return {};
        }
        Report(error, kErrorNone);
        return HandleOf(found->second);
    } catch (...) {
        Report(error, 8);
        return {};
    }
}

SystemError StartService(const ServiceHandle &service) noexcept {
    if (!service || IsRegistryHandle(service)) return kErrorInvalidHandle;
    try {
        auto &reg = posix::Registry();
        std::lock_guard lock(reg.mutex);
        const auto &record = service.impl()->record;
        if (record->markedForDelete) return kErrorServiceMarkedForDelete;
        if (record->image != nullptr) return kErrorServiceAlreadyRunning;

        // Said as what it is: missing, a directory, or some other non-file.
        struct stat info {};
        if (record->imagePath.empty() || record->imagePath.front() != '/') return kErrorFileNotFound;
        if (stat(record->imagePath.c_str(), &info) != 0)
            return errno == EACCES ? kErrorAccessDenied : kErrorFileNotFound;
        if (S_ISDIR(info.st_mode)) return kErrorDirectoryNotSupported;
        if (!S_ISREG(info.st_mode)) return kErrorBadFileType;

        auto image = std::make_shared<posix::RunningImage>();
        image->library = LoadLibraryAbsolute(record->imagePath);
        if (image->library == nullptr) return kErrorBadExeFormat;
        const auto start =
            reinterpret_cast<GenPortStartFn>(LookupSymbol(image->library, GENPORT_ENTRY_START));
        image->stop =
            reinterpret_cast<GenPortStopFn>(LookupSymbol(image->library, GENPORT_ENTRY_STOP));
        image->request = reinterpret_cast<GenPortRequestFn>(
            LookupSymbol(image->library, GENPORT_ENTRY_REQUEST));
        if (start == nullptr || image->stop == nullptr) return kErrorProcNotFound;

        const std::int32_t started = start();
        if (started != 0) return static_cast<SystemError>(started);
        image->running = true;
        record->image = std::move(image);
        return kErrorNone;
    } catch (...) {
        return 8;
    }
}

SystemError StopService(const ServiceHandle &service) noexcept {
    if (!service || IsRegistryHandle(service)) return kErrorInvalidHandle;
    auto &reg = posix::Registry();
    std::lock_guard lock(reg.mutex);
    const auto &record = service.impl()->record;
    if (record->image == nullptr) return kErrorServiceNotActive;
    // Devices still open on the image fail their requests from now on and
    // keep only the loaded file alive until they are closed.
    record->image->running = false;
    record->image->stop();
    record->image.reset();
    reg.RemoveIfDone(record);
    return kErrorNone;
}

SystemError DeleteService(const ServiceHandle &service) noexcept {
    if (!service || IsRegistryHandle(service)) return kErrorInvalidHandle;
    auto &reg = posix::Registry();
    std::lock_guard lock(reg.mutex);
    const auto &record = service.impl()->record;
    if (record->markedForDelete) return kErrorServiceMarkedForDelete;
    record->markedForDelete = true;
    reg.RemoveIfDone(record);
    return kErrorNone;
}

}  // namespace platform
