// Loading the chip module from this library's own directory, binding its
// entry points by name, and the library's own pending error code.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/module.h"
#include "sensor_api.h"

namespace sensgate {

// One index per chip-module entry point, in the order they are bound.
enum class Entry : int {
#define SENSGATE_ENTRY_INDEX_(kind, ret, drv, hw, params, args) hw,
    SENSOR_FORWARDED_FUNCTIONS(SENSGATE_ENTRY_INDEX_)
#undef SENSGATE_ENTRY_INDEX_
        Count
};
inline constexpr int kEntryCount = static_cast<int>(Entry::Count);
static_assert(kEntryCount == 55, "the chip module has 55 entry points");

// The names looked up, in binding order.
extern const char *const kEntryNames[kEntryCount];

// One thread's mark that it is inside a forwarded call. Only its own
// thread writes `inside`; Close reads it. Slots are never freed: a thread
// that ends gives its slot back (`taken`) for the next new thread.
struct alignas(64) CallSlot {
    std::atomic<std::uint32_t> inside{0};
    std::atomic<bool> taken{false};
    CallSlot **holder = nullptr;  // the holding thread's cached pointer
    CallSlot *next = nullptr;
};

// A slot for the calling thread, at its first forwarded call (nullptr when
// out of memory). *cached, a thread-local pointer of the calling thread, is
// set to it, and cleared again when the thread ends and gives it back.
CallSlot *TakeCallSlot(CallSlot **cached) noexcept;

// Process-wide binding state: the loaded module, its entry table and the
// library's own error code. Opening, closing and the error code take turns
// under one lock, so callers on several threads cannot load, unload or
// bind the module under one another. Forwarders take no lock: each marks
// its thread inside (CallSlot) for the whole call, reads the entry table
// (one atomic load) and calls; the chip module locks itself. Close forgets
// the entries, then unloads the module only once no call is inside it.
class ModuleBinding {
public:
    // directory: this library's own directory, with a trailing separator.
    void SetOwnDirectory(std::string directory) { ownDirectory_ = std::move(directory); }

    // Load, bind and open. 0 with code 3 when the module does not load,
    // 0 with code 4 at the first missing name (the module stays loaded and
    // the entries found so far stay bound), else HW_OpenDevFile's result.
    std::int32_t Open() noexcept;

    // HW_CloseDevFile; when it reports success the entries are forgotten
    // and, once every forwarded call that read one before has left the
    // module, the module is unloaded.
    std::int32_t Close() noexcept;

    // The own code if set (cleared, the module's left pending), otherwise
    // the module's code through HW_GetErrorCode when that is bound, else 0.
    std::int32_t TakeErrorCode() noexcept;

    // The bound entry, or nullptr while none is bound.
    void *EntryAddress(Entry entry) const noexcept {
        return entries_[static_cast<int>(entry)].load(std::memory_order_acquire);
    }

private:
    void ForgetEntries() noexcept;
    // Returns once no thread is inside a forwarded call that may have read
    // an entry before they were forgotten; false when that cannot be known.
    static bool WaitForCallsInside() noexcept;

    std::string ownDirectory_;
    platform::LibraryHandle module_ = nullptr;
    std::atomic<void *> entries_[kEntryCount] = {};
    std::int32_t ownError_ = SENSOR_ERR_NONE;
};

// The one binding of this library, initialised before any code of it runs
// (so a forwarder reaches it without a guard).
extern constinit ModuleBinding binding;
inline ModuleBinding &Binding() noexcept { return binding; }

// The typed entry, or nullptr while none is bound.
template <typename Fn>
Fn Bound(Entry entry) noexcept {
    return reinterpret_cast<Fn>(Binding().EntryAddress(entry));
}

}  // namespace sensgate
