// The forwarded function set (SENSOR_FORWARDED_FUNCTIONS in sensor_api.h)
// as an enumeration, in binding order, with both libraries' names of each.
// The catalog names an input's reading and limit functions by it; a reader
// binds the interface library's name, the chip module generates its entry
// points from the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sensor_api.h"

namespace catalog {

enum class Function : std::uint8_t {
#define CATALOG_FUNCTION_(kind, ret, drv, hw, params, args) hw,
    SENSOR_FORWARDED_FUNCTIONS(CATALOG_FUNCTION_)
#undef CATALOG_FUNCTION_
    None,  // no function: an input without a reading or limit function of its own
};

inline constexpr std::size_t kFunctionCount = static_cast<std::size_t>(Function::None);

// "DRV_VinP5LowLimit", "DRVB_Initial", ...
inline constexpr std::array<const char *, kFunctionCount> kInterfaceNames{
#define CATALOG_INTERFACE_NAME_(kind, ret, drv, hw, params, args) #drv,
    SENSOR_FORWARDED_FUNCTIONS(CATALOG_INTERFACE_NAME_)
#undef CATALOG_INTERFACE_NAME_
};

// The interface library's name of a function of the set (not None).
constexpr const char *InterfaceName(Function function) {
    return kInterfaceNames[static_cast<std::size_t>(function)];
}

}  // namespace catalog
