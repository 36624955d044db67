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

// Process-wide binding state: the loaded module, its entry table and the
// library's own error code. Opening, closing and the error code take turns
// under one lock, so callers on several threads cannot load, unload or
// bind the module under one another. Forwarders take no lock: they read
// the entry table, one atomic load each, and the chip module locks itself.
class ModuleBinding {
public:
    // directory: this library's own directory, with a trailing separator.
    void SetOwnDirectory(std::string directory) { ownDirectory_ = std::move(directory); }

    // Load, bind and open. 0 with code 3 when the module does not load,
    // 0 with code 4 at the first missing name (the module stays loaded and
    // the entries found so far stay bound), else HW_OpenDevFile's result.
    std::int32_t Open() noexcept;

    // HW_CloseDevFile; when it reports success the module is unloaded.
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

    std::mutex lifecycle_;  // held by Open, Close and TakeErrorCode
    std::string ownDirectory_;
    platform::LibraryHandle module_ = nullptr;
    std::atomic<void *> entries_[kEntryCount] = {};
    std::int32_t ownError_ = SENSOR_ERR_NONE;
};

// The one binding of this library.
ModuleBinding &Binding() noexcept;

// The typed entry, or nullptr while none is bound.
template <typename Fn>
Fn Bound(Entry entry) noexcept {
    return reinterpret_cast<Fn>(Binding().EntryAddress(entry));
}

}  // namespace sensgate
