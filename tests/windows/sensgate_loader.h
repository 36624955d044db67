// One loaded copy of sensgate.dll and its 57 entry points, for the tests
// that call the library as a Windows caller does.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>
#include <string>

#include "sensor_api.h"

namespace wintest {

// The 57 entry points of one loaded copy of the library.
struct Drv {
#define DRV_MEMBER_(kind, ret, drv, hw, params, args) ret(SENSOR_CALL *drv) params = nullptr;
    SENSOR_FORWARDED_FUNCTIONS(DRV_MEMBER_)
#undef DRV_MEMBER_
    int32_t(SENSOR_CALL *DRV_ViewHTMLFile)(const char *, const char *) = nullptr;
    int32_t(SENSOR_CALL *DRV_ShutdownSystem)(void) = nullptr;
};

template <typename F>
F Function(HMODULE module, const char *name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing ") + name);
    return reinterpret_cast<F>(reinterpret_cast<void *>(address));
}

class Sensgate {
public:
    explicit Sensgate(const std::string &file) : module_(LoadLibraryA(file.c_str())) {
        if (module_ == nullptr) throw std::runtime_error("cannot load " + file);
#define DRV_LOOKUP_(kind, ret, drv, hw, params, args) \
    api.drv = Function<decltype(api.drv)>(module_, #drv);
        SENSOR_FORWARDED_FUNCTIONS(DRV_LOOKUP_)
#undef DRV_LOOKUP_
        api.DRV_ViewHTMLFile = Function<decltype(api.DRV_ViewHTMLFile)>(module_, "DRV_ViewHTMLFile");
        api.DRV_ShutdownSystem =
            Function<decltype(api.DRV_ShutdownSystem)>(module_, "DRV_ShutdownSystem");
    }
    ~Sensgate() { FreeLibrary(module_); }
    Sensgate(const Sensgate &) = delete;
    Sensgate &operator=(const Sensgate &) = delete;

    Drv api;

private:
    HMODULE module_;
};

}  // namespace wintest
