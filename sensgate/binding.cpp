#include "binding.h"

namespace sensgate {

const char *const kEntryNames[kEntryCount] = {
#define SENSGATE_ENTRY_NAME_(kind, ret, drv, hw, params, args) #hw,
    SENSOR_FORWARDED_FUNCTIONS(SENSGATE_ENTRY_NAME_)
#undef SENSGATE_ENTRY_NAME_
};

namespace {
using OpenFn = std::int32_t(SENSOR_CALL *)(void);
}  // namespace

std::int32_t ModuleBinding::Open() noexcept {
    const std::lock_guard<std::mutex> hold(lifecycle_);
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
    const std::lock_guard<std::mutex> hold(lifecycle_);
    auto close = reinterpret_cast<OpenFn>(EntryAddress(Entry::HW_CloseDevFile));
    if (close == nullptr) return 0;  // nothing bound: nothing to close
    if (close() == 0) return 0;      // the module stays loaded and bound
    ForgetEntries();
    platform::FreeLibraryHandle(module_);
    module_ = nullptr;
    return 1;
}

std::int32_t ModuleBinding::TakeErrorCode() noexcept {
    const std::lock_guard<std::mutex> hold(lifecycle_);
    const std::int32_t own = ownError_;
    ownError_ = SENSOR_ERR_NONE;
    if (own != SENSOR_ERR_NONE) return own;
    auto moduleCode = reinterpret_cast<OpenFn>(EntryAddress(Entry::HW_GetErrorCode));
    return moduleCode != nullptr ? moduleCode() : SENSOR_ERR_NONE;
}

void ModuleBinding::ForgetEntries() noexcept {
    for (auto &entry : entries_) entry.store(nullptr, std::memory_order_release);
}

ModuleBinding &Binding() noexcept {
    static ModuleBinding binding;
    return binding;
}

}  // namespace sensgate
