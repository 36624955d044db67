// The service registry of platform/service.h where the system has none for
// driver images: services live in this process, and starting one loads its
// image in-process (image_registry.h).
#include "platform/service.h"

#include <sys/stat.h>

#include <cerrno>

#include "image_registry.h"

namespace genport::host {

ImageRegistry &Registry() noexcept {
    static ImageRegistry registry;
    return registry;
}

}  // namespace genport::host

namespace platform {

namespace {

using genport::host::Registry;
using genport::host::RunningImage;
using genport::host::ServiceRecord;

// A handle of the registry (record empty) or of one service.
class RecordHandle final : public ServiceHandle::Impl {
public:
    explicit RecordHandle(std::shared_ptr<ServiceRecord> r) noexcept : record(std::move(r)) {}
    std::shared_ptr<ServiceRecord> record;
};

const std::shared_ptr<ServiceRecord> &RecordOf(const ServiceHandle &handle) noexcept {
    return static_cast<const RecordHandle *>(handle.impl())->record;
}

bool IsRegistryHandle(const ServiceHandle &handle) noexcept {
    return handle && RecordOf(handle) == nullptr;
}

// A call given a closed handle, or a registry handle where a service
// handle is needed, fails as an invalid handle.
bool IsServiceHandle(const ServiceHandle &handle) noexcept {
    return handle && RecordOf(handle) != nullptr;
}

ServiceHandle HandleOf(std::shared_ptr<ServiceRecord> record) {
    return ServiceHandle(std::make_unique<RecordHandle>(std::move(record)));
}

void Report(SystemError *error, SystemError value) noexcept {
    if (error != nullptr) *error = value;
}

// The service `name` of the registry, looked up under its lock: `found`
// turns the record (null when there is none) into the handle to return.
template <typename Found>
ServiceHandle WithRecord(const ServiceHandle &registry, const std::string &name,
                         SystemError *error, Found found) noexcept {
    if (!IsRegistryHandle(registry)) {
        Report(error, kErrorInvalidHandle);
        return {};
    }
    try {
        auto &reg = Registry();
        std::lock_guard lock(reg.mutex);
        const auto it = reg.services.find(name);
        return found(reg, it == reg.services.end() ? nullptr : it->second);
    } catch (...) {
        Report(error, kErrorNotEnoughMemory);
        return {};
    }
}

}  // namespace

ServiceHandle OpenServiceRegistry(SystemError *error) noexcept {
    try {
        Report(error, kErrorNone);
        return HandleOf(nullptr);
    } catch (...) {
        Report(error, kErrorNotEnoughMemory);
        return {};
    }
}

ServiceHandle CreateKernelDriverService(const ServiceHandle &registry, const std::string &name,
                                        const std::string &imagePath, SystemError *error) noexcept {
    return WithRecord(registry, name, error,
                      [&](genport::host::ImageRegistry &reg,
                          const std::shared_ptr<ServiceRecord> &existing) -> ServiceHandle {
                          if (existing != nullptr) {
                              Report(error, existing->markedForDelete ? kErrorServiceMarkedForDelete
                                                                      : kErrorServiceExists);
                              return {};
                          }
                          auto record = std::make_shared<ServiceRecord>();
                          record->name = name;
                          record->imagePath = imagePath;
                          ServiceHandle handle = HandleOf(record);
                          reg.services.emplace(name, std::move(record));
                          Report(error, kErrorNone);
                          return handle;
                      });
}

ServiceHandle OpenServiceByName(const ServiceHandle &registry, const std::string &name,
                                SystemError *error) noexcept {
    return WithRecord(registry, name, error,
                      [&](genport::host::ImageRegistry &,
                          const std::shared_ptr<ServiceRecord> &existing) -> ServiceHandle {
                          if (existing == nullptr) {
                              Report(error, kErrorServiceDoesNotExist);
                              return {};
                          }
                          ServiceHandle handle = HandleOf(existing);
                          Report(error, kErrorNone);
                          return handle;
                      });
}

SystemError StartService(const ServiceHandle &service) noexcept {
    if (!IsServiceHandle(service)) return kErrorInvalidHandle;
    try {
        auto &reg = Registry();
        std::lock_guard lock(reg.mutex);
        const auto &record = RecordOf(service);
        if (record->markedForDelete) return kErrorServiceMarkedForDelete;
        if (record->image != nullptr) return kErrorServiceAlreadyRunning;

        // Said as what it is: missing, a directory, or some other non-file.
        struct stat info {};
        if (record->imagePath.empty() || record->imagePath.front() != '/') return kErrorFileNotFound;
        if (stat(record->imagePath.c_str(), &info) != 0)
            return errno == EACCES ? kErrorAccessDenied : kErrorFileNotFound;
        if (S_ISDIR(info.st_mode)) return kErrorDirectoryNotSupported;
        if (!S_ISREG(info.st_mode)) return kErrorBadFileType;

        auto image = std::make_shared<RunningImage>();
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
        return kErrorNotEnoughMemory;
    }
}

SystemError StopService(const ServiceHandle &service) noexcept {
    if (!IsServiceHandle(service)) return kErrorInvalidHandle;
    auto &reg = Registry();
    std::lock_guard lock(reg.mutex);
    const auto &record = RecordOf(service);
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
    if (!IsServiceHandle(service)) return kErrorInvalidHandle;
    auto &reg = Registry();
    std::lock_guard lock(reg.mutex);
    const auto &record = RecordOf(service);
    if (record->markedForDelete) return kErrorServiceMarkedForDelete;
    record->markedForDelete = true;
    reg.RemoveIfDone(record);
    return kErrorNone;
}

}  // namespace platform
