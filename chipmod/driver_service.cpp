#include "driver_service.h"

#include <cstdio>

#include "genport/request.h"
#include "module_state.h"
#include "platform/message_sink.h"
#include "platform/module.h"
#include "platform/service.h"
#include "sensor_api.h"

namespace chipmod {

namespace {

std::string StartFailureText(platform::SystemError error) {
    char text[64];
    std::snprintf(text, sizeof text, "failure: StartService func. ErrCode=%uL\n",
                  static_cast<unsigned>(error));
    return text;
}

}  // namespace

std::string DriverImagePath() {
    ModuleState &state = State();
    if (state.moduleDirectory.empty())
        state.moduleDirectory =
            platform::ModuleDirectoryOf(reinterpret_cast<const void *>(&OpenAccessRoute));
    // With no directory the name stays relative, and the service refuses to
    // start an image that is not given by an absolute path.
    return state.moduleDirectory + GENPORT_IMAGE_FILE;
}

bool InstallDriverService(const std::string &name, const std::string &imagePath) noexcept {
    try {
        platform::SystemError error = platform::kErrorNone;
        const platform::ServiceHandle registry = platform::OpenServiceRegistry(&error);
        if (!registry) {
            platform::ShowMessage("Failure: Open SCManager", "Error");
            return false;
        }
        platform::ServiceHandle service =
            platform::CreateKernelDriverService(registry, name, imagePath, &error);
        if (!service) {
            if (error != platform::kErrorServiceExists) {
                platform::ShowMessage("failure: CreateService", "");
                return false;
            }
            service = platform::OpenServiceByName(registry, name, &error);
            if (!service) {
                platform::ShowMessage("failure: OpenService while initializing", "");
                return false;
            }
        }
        error = platform::StartService(service);
        if (error != platform::kErrorNone && error != platform::kErrorServiceAlreadyRunning) {
            platform::ShowMessage(StartFailureText(error), std::nullopt);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool RemoveDriverService(const std::string &name) noexcept {
    try {
        platform::SystemError error = platform::kErrorNone;
        const platform::ServiceHandle registry = platform::OpenServiceRegistry(&error);
        if (!registry) {
            platform::ShowMessage("Failure: Open SCManager while Releasing Service", "Error");
            return false;
        }
        const platform::ServiceHandle service =
            platform::OpenServiceByName(registry, name, &error);
        if (!service) {
            platform::ShowMessage("failure: OpenService while releasing", "");
            return false;
        }
        if (platform::StopService(service) != platform::kErrorNone) return false;
        if (platform::DeleteService(service) != platform::kErrorNone) return false;
        return true;
    } catch (...) {
        return false;
    }
}

std::int32_t OpenAccessRoute() noexcept {
    ModuleState &state = State();
    state.kind = platform::PlatformKindFromVersion(state.SystemVersion());
    if (state.kind != platform::PlatformKind::NtFamily) return 1;
    try {
        if (!InstallDriverService(GENPORT_SERVICE_NAME, DriverImagePath())) return 0;
    } catch (...) {
        return 0;
    }
    // A second open replaces the device handle of the first instead of
    // leaking it.
    state.device.Close();
    platform::SystemError error = platform::kErrorNone;
    state.device = platform::OpenDevice(GENPORT_DEVICE_PATH, &error);
    if (!state.device) {
        SetErrorCode(SENSOR_ERR_DEVICE_OPEN);
        return 0;
    }
    return 1;
}

std::int32_t CloseAccessRoute() noexcept {
    ModuleState &state = State();
    if (state.kind == platform::PlatformKind::NtFamily) {
        state.device.Close();
        if (!RemoveDriverService(GENPORT_SERVICE_NAME)) return 0;
    }
    return 1;
}

}  // namespace chipmod
