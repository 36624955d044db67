#include "binding.h"

#include "platform/barrier.h"
#include "platform/clock.h"
#include "platform/thread_exit.h"

#include <new>
#include <utility>

namespace sensgate {

const char *const kEntryNames[kEntryCount] = {
#define SENSGATE_ENTRY_NAME_(kind, ret, drv, hw, params, args) #hw,
    SENSOR_FORWARDED_FUNCTIONS(SENSGATE_ENTRY_NAME_)
#undef SENSGATE_ENTRY_NAME_
};

namespace {
using OpenFn = std::int32_t(SENSOR_CALL *)(void);

// Held by Open, Close and TakeErrorCode. Apart from the binding, so that the
// binding is initialised before any code runs (where a mutex cannot be made
// at compile time, as with the Windows threads' library).
std::mutex &Lifecycle() noexcept {
    static std::mutex mutex;
    return mutex;
}

// Every slot ever handed out, newest first; the list only grows while the
// library is loaded.
std::atomic<CallSlot *> callSlots{nullptr};

// Frees the slots when the library is unloaded: no call can come then.
// Made before the thread-exit hook below, so destroyed after it: no thread
// gives a slot back once they are freed.
struct SlotsFreedAtUnload {
    ~SlotsFreedAtUnload() {
        CallSlot *slot = callSlots.exchange(nullptr);
        while (slot != nullptr) delete std::exchange(slot, slot->next);
    }
} slotsFreedAtUnload;

// Runs on a thread that ends, with its slot.
void GiveBack(void *value) {
    auto *slot = static_cast<CallSlot *>(value);
    *slot->holder = nullptr;
    slot->taken.store(false, std::memory_order_release);
}

// Not thread-local storage of this library's own: that would keep the
// library loaded for as long as any thread that called it lives.
platform::ThreadExitHook slotRelease(GiveBack);
}  // namespace

CallSlot *TakeCallSlot(CallSlot **cached) noexcept {
    CallSlot *slot = nullptr;
    for (CallSlot *s = callSlots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        bool expected = false;
        if (s->taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            slot = s;
            break;
        }
    }
    if (slot == nullptr) {
        slot = new (std::nothrow) CallSlot;
        if (slot == nullptr) return nullptr;
        slot->taken.store(true, std::memory_order_relaxed);
        slot->next = callSlots.load(std::memory_order_relaxed);
        while (!callSlots.compare_exchange_weak(slot->next, slot, std::memory_order_acq_rel)) {
        }
    }
    slot->holder = cached;
    // A thread whose end cannot be heard keeps its slot.
    slotRelease.Arm(slot);
    *cached = slot;
    return slot;
}

std::int32_t ModuleBinding::Open() noexcept {
    const std::lock_guard<std::mutex> hold(Lifecycle());
    std::string path;
    try {
        path = ownDirectory_ + platform::LibraryFileName("chipmod");
    } catch (...) {
        ownError_ = SENSOR_ERR_MODULE_LOAD;
        return 0;
    }
    // Without a known own directory nothing is loaded: never a relative path.
    platform::LibraryHandle loaded =
        ownDirectory_.empty() ? nullptr : platform::LoadLibraryAbsolute(path);
    if (loaded == nullptr) {
        ownError_ = SENSOR_ERR_MODULE_LOAD;
        return 0;
    }
    // A repeated open loads the module again; drop the earlier reference so
    // that one successful close still unloads it.
    if (module_ != nullptr) platform::FreeLibraryHandle(module_);
    module_ = loaded;
    ForgetEntries();

    for (int i = 0; i < kEntryCount; ++i) {
        void *address = platform::LookupSymbol(module_, kEntryNames[i]);
        if (address == nullptr) {
            ownError_ = SENSOR_ERR_ENTRY_MISSING;
            return 0;
        }
        entries_[i].store(address, std::memory_order_release);
    }
    return reinterpret_cast<OpenFn>(EntryAddress(Entry::HW_OpenDevFile))();
}

std::int32_t ModuleBinding::Close() noexcept {
    const std::lock_guard<std::mutex> hold(Lifecycle());
    auto close = reinterpret_cast<OpenFn>(EntryAddress(Entry::HW_CloseDevFile));
    if (close == nullptr) return 0;  // nothing bound: nothing to close
    if (close() == 0) return 0;      // the module stays loaded and bound
    ForgetEntries();
    // A call on another thread may have read an entry just before: the
    // module is unloaded once none is inside. Without a way to know, it
    // stays mapped until the next open lets this reference go.
    if (WaitForCallsInside()) {
        platform::FreeLibraryHandle(module_);
        module_ = nullptr;
    }
    return 1;
}

// A forwarder stores its mark, then loads the entry; this thread stored the
// empty entries, then (after the barrier every thread passes) loads the
// marks. So either the forwarder loads an empty entry and calls nothing, or
// its mark is seen here and waited for. The forwarder pays no barrier of
// its own for this.
bool ModuleBinding::WaitForCallsInside() noexcept {
    if (!platform::ProcessWideBarrier()) return false;
    for (CallSlot *s = callSlots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
        while (s->inside.load(std::memory_order_acquire) != 0) platform::SystemClock().Sleep(1);
    }
    return true;
}

std::int32_t ModuleBinding::TakeErrorCode() noexcept {
    const std::lock_guard<std::mutex> hold(Lifecycle());
    const std::int32_t own = ownError_;
    ownError_ = SENSOR_ERR_NONE;
    if (own != SENSOR_ERR_NONE) return own;
    auto moduleCode = reinterpret_cast<OpenFn>(EntryAddress(Entry::HW_GetErrorCode));
    return moduleCode != nullptr ? moduleCode() : SENSOR_ERR_NONE;
}

void ModuleBinding::ForgetEntries() noexcept {
    for (auto &entry : entries_) entry.store(nullptr, std::memory_order_release);
}

constinit ModuleBinding binding;

}  // namespace sensgate
