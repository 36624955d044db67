// The chip module's entry points: every function of the set, generated from
// its table (SENSOR_FORWARDED_FUNCTIONS). Each holds the module's lock for
// its whole call (chip_lock.h) and does what entries.h says its function
// does.
#include "chip_lock.h"
#include "entries.h"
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

#define CHIPMOD_ENTRY_POINT(kind, ret, drv, hw, params, args)   \
    SENSOR_EXPORT ret SENSOR_CALL hw params {                     \
        const chipmod::EntryGuard guard;                          \
        return chipmod::Entry<catalog::Function::hw>::Call args; \
    }
SENSOR_FORWARDED_FUNCTIONS(CHIPMOD_ENTRY_POINT)
#undef CHIPMOD_ENTRY_POINT

}  // extern "C"
