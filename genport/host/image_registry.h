// The driver host's service registry: one per loaded copy of genport_host,
// shared by service.cpp and device.cpp.
//
// A kernel-driver service's image is a shared object exporting the entry set
// of genport/request.h. Starting the service loads the image by absolute path
// and runs its start entry; stopping runs its stop entry and releases it. A
// running service whose image has a request entry offers the device
// "\\.\<service name>".
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "genport/request.h"
#include "platform/module.h"

namespace genport::host {

// A started image. Released (dlclose) when the service has stopped and the
// last device opened on it has been closed.
struct RunningImage {
    platform::LibraryHandle library = nullptr;
    GenPortStopFn stop = nullptr;
    GenPortRequestFn request = nullptr;
    bool running = false;  // guarded by the registry's mutex

    RunningImage() = default;
    RunningImage(const RunningImage &) = delete;
    RunningImage &operator=(const RunningImage &) = delete;
    ~RunningImage() { platform::FreeLibraryHandle(library); }
};

struct ServiceRecord {
    std::string name;
    std::string imagePath;
    bool markedForDelete = false;
    std::shared_ptr<RunningImage> image;  // set while running
};

class ImageRegistry {
public:
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ServiceRecord>> services;

    // Removes a record that is marked for deletion and no longer running.
    void RemoveIfDone(const std::shared_ptr<ServiceRecord> &record) {
        if (record->markedForDelete && record->image == nullptr) {
            const auto found = services.find(record->name);
            if (found != services.end() && found->second == record) services.erase(found);
        }
    }
};

ImageRegistry &Registry() noexcept;

}  // namespace genport::host
