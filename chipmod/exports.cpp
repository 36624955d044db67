// The chip module's port, detection and error-code entry points. The
// channel entry points live in exports_channels.cpp. Each holds the
// module's lock for its whole call (chip_lock.h).
#include "chip_access.h"
#include "chip_lock.h"
#include "detection.h"
#include "driver_service.h"
#include "module_state.h"
#include "platform/module.h"
#include "sensor_api.h"

namespace {

// The module's attach hook: note its own directory (the driver image lies
// beside the module) while the path it was loaded by is still valid.
__attribute__((constructor)) void OnModuleAttach() {
    try {
        chipmod::State().moduleDirectory =
            platform::ModuleDirectoryOf(reinterpret_cast<const void *>(&HW_OpenDevFile));
    } catch (...) {
        // No directory: the service then fails to start (file not found).
    }
}

}  // namespace

extern "C" {

SENSOR_EXPORT int32_t SENSOR_CALL HW_OpenDevFile(void) {
    const chipmod::EntryGuard guard;
    return chipmod::OpenAccessRoute();
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_CloseDevFile(void) {
    const chipmod::EntryGuard guard;
    return chipmod::CloseAccessRoute();
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_Initial(HardwareInfo *info) {
    const chipmod::EntryGuard guard;
    return chipmod::Initial(info);
}

SENSOR_EXPORT int32_t SENSOR_CALL HWB_Initial(HardwareInfoB *info) {
    const chipmod::EntryGuard guard;
    return chipmod::InitialB(info);
}

SENSOR_EXPORT int32_t SENSOR_CALL HWB_InPortB(uint16_t port) {
    const chipmod::EntryGuard guard;
    return chipmod::ReadPortByte(port);
}

SENSOR_EXPORT int32_t SENSOR_CALL HWB_OutPortB(uint16_t port, uint8_t value) {
    const chipmod::EntryGuard guard;
    chipmod::WritePortByte(port, value);
    return 1;
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_GetErrorCode(void) {
    const chipmod::EntryGuard guard;
    return chipmod::TakeErrorCode();
}

}  // extern "C"
