// The 57 entry points of the sensor interface library.
#include "binding.h"
#include "platform/version.h"
#include "services.h"

namespace {

// The calling thread's slot, once it has made a forwarded call. Reached in
// one instruction from the thread's static block: this library's only
// thread-local variable, 8 bytes of the room the system keeps there for
// libraries loaded at run time (about 200 copies of this library could be
// loaded at once by one process before that room runs out).
#if defined(__ELF__)
#define SENSGATE_STATIC_TLS [[gnu::tls_model("initial-exec")]]
#else
#define SENSGATE_STATIC_TLS
#endif
SENSGATE_STATIC_TLS constinit thread_local sensgate::CallSlot *threadSlot = nullptr;

// A forwarder marks the calling thread inside for the whole call: plain
// stores to the thread's own slot, kept in order by the compiler only (the
// unloading thread supplies the barrier, binding.cpp). A thread that cannot
// get a slot (out of memory) is not marked, and its call is not made.
inline sensgate::CallSlot *ThisThreadsSlot() noexcept {
    sensgate::CallSlot *slot = threadSlot;
    if (slot == nullptr) [[unlikely]]
        slot = sensgate::TakeCallSlot(&threadSlot);
    return slot;
}
inline void Enter(sensgate::CallSlot *slot) noexcept {
    slot->inside.store(slot->inside.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void Leave(sensgate::CallSlot *slot) noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->inside.store(slot->inside.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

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
// and hands its result back as it came, its thread marked inside meanwhile
// so that a close on another thread does not unload the module under it.
// While nothing is bound it answers 0 (0.0 for a voltage) without calling
// anything.
#define SENSGATE_DEFINE_LIFECYCLE(ret, drv, hw, params, args)
#define SENSGATE_DEFINE_FORWARD(ret, drv, hw, params, args)                                \
    SENSOR_EXPORT ret SENSOR_CALL drv params {                                             \
        sensgate::CallSlot *const slot = ThisThreadsSlot();                                 \
        if (slot == nullptr) [[unlikely]]                                                   \
            return ret{};                                                                  \
        Enter(slot);                                                                       \
        const auto entry = sensgate::Bound<ret(SENSOR_CALL *) params>(sensgate::Entry::hw); \
        const ret result = entry != nullptr ? entry args : ret{};                          \
        Leave(slot);                                                                       \
        return result;                                                                     \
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
