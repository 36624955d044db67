// The 57 entry points of the sensor interface library.
#include "binding.h"
#include "platform/version.h"
#include "services.h"

namespace {

// The library's attach hook: note its own directory while the path it was
// loaded by is still valid.
__attribute__((constructor)) void OnLibraryAttach() {
    try {
        sensgate::Binding().SetOwnDirectory(
            platform::ModuleDirectoryOf(reinterpret_cast<const void *>(&DRV_OpenDevFile)));
    } catch (...) {
        // No directory: every open then fails with the load error.
    }
}

}  // namespace

extern "C" {

SENSOR_EXPORT int32_t SENSOR_CALL DRV_OpenDevFile(void) { return sensgate::Binding().Open(); }

SENSOR_EXPORT int32_t SENSOR_CALL DRV_CloseDevFile(void) { return sensgate::Binding().Close(); }

SENSOR_EXPORT int32_t SENSOR_CALL DRV_GetErrorCode(void) {
    return sensgate::Binding().TakeErrorCode();
}

// Each forwarder makes one indirect call to the bound entry of the same stem
// and hands its result back as it came. While nothing is bound it answers 0
// (0.0 for a voltage) without calling anything.
#define SENSGATE_DEFINE_LIFECYCLE(ret, drv, hw, params, args)
#define SENSGATE_DEFINE_FORWARD(ret, drv, hw, params, args)                                \
    SENSOR_EXPORT ret SENSOR_CALL drv params {                                             \
        const auto entry = sensgate::Bound<ret(SENSOR_CALL *) params>(sensgate::Entry::hw); \
        if (entry == nullptr) return ret{};                                                \
        return entry args;                                                                 \
    }
#define SENSGATE_DEFINE_(kind, ret, drv, hw, params, args) \
    SENSGATE_DEFINE_##kind(ret, drv, hw, params, args)
SENSOR_FORWARDED_FUNCTIONS(SENSGATE_DEFINE_)
#undef SENSGATE_DEFINE_
#undef SENSGATE_DEFINE_FORWARD
#undef SENSGATE_DEFINE_LIFECYCLE

SENSOR_EXPORT int32_t SENSOR_CALL DRV_ViewHTMLFile(const char *file, const char *directory) {
    return sensgate::ViewDocument(file, directory, platform::SystemProcessLauncher());
}

SENSOR_EXPORT int32_t SENSOR_CALL DRV_ShutdownSystem(void) {
    return sensgate::ShutdownSystem(platform::SystemVersion(), sensgate::ActivePowerControl());
}

}  // extern "C"
