// What each entry point of the chip module does, by its function of the set
// (catalog::Function). The channel functions follow from the catalog: an
// input's reading or limit function works on the chip input it is wired to,
// by the function's kind and role. The others are written out below.
// exports.cpp generates the exported C functions from the set's table, each
// calling Entry<F>::Call under the module's lock.
#pragma once

#include <cstdint>

#include "catalog/functions.h"
#include "catalog/inputs.h"
#include "chip_access.h"
#include "detection.h"
#include "driver_service.h"
#include "module_state.h"
#include "queries.h"
#include "sensor_api.h"
#include "thermal_channels.h"
#include "voltage_channels.h"

namespace chipmod {

using catalog::Function;

template <Function F>
struct Entry;

namespace entry {
using catalog::Kind;
using catalog::Role;

template <Function F>
inline constexpr catalog::FunctionUse kUse = catalog::UseOf(F);

template <Function F>
constexpr bool Is(Kind kind, Role role) {
    return kUse<F>.kind == kind && kUse<F>.role == role;
}
template <Function F>
constexpr bool IsLimit(Kind kind) {
    return Is<F>(kind, Role::LowLimit) || Is<F>(kind, Role::HighLimit);
}
template <Function F>
constexpr Bound BoundOf() {
    return kUse<F>.role == Role::HighLimit ? Bound::High : Bound::Low;
}
template <Function F>
constexpr Voltage VoltageLimitOf() {
    return kUse<F>.role == Role::HighLimit ? VoltageHighLimit(kUse<F>.chipInput)
                                           : VoltageLowLimit(kUse<F>.chipInput);
}
}  // namespace entry

// ---- the channels: readings and limits -------------------------------------------

template <Function F>
    requires(entry::Is<F>(entry::Kind::Voltage, entry::Role::Reading))
struct Entry<F> {
    static float Call() { return ReadVoltage(VoltageReading(entry::kUse<F>.chipInput)); }
};

template <Function F>
    requires(entry::IsLimit<F>(entry::Kind::Voltage))
struct Entry<F> {
    static std::int32_t Call(char mode, float *volts) {
        return VoltageLimit(entry::VoltageLimitOf<F>(), mode, volts);
    }
};

template <Function F>
    requires(entry::Is<F>(entry::Kind::Temperature, entry::Role::Reading))
struct Entry<F> {
    static std::int32_t Call(float *celsius, float *fahrenheit) {
        return ReadTemperature(static_cast<Sensor>(entry::kUse<F>.chipInput), celsius, fahrenheit);
    }
};

template <Function F>
    requires(entry::IsLimit<F>(entry::Kind::Temperature))
struct Entry<F> {
    static std::int32_t Call(char mode, char unit, float *celsius, float *fahrenheit) {
        return TemperatureLimit(static_cast<Sensor>(entry::kUse<F>.chipInput), entry::BoundOf<F>(),
                                mode, unit, celsius, fahrenheit);
    }
};

template <Function F>
    requires(entry::Is<F>(entry::Kind::Fan, entry::Role::Reading))
struct Entry<F> {
    static std::int32_t Call() { return ReadFanSpeed(static_cast<Fan>(entry::kUse<F>.chipInput)); }
};

template <Function F>
    requires(entry::Is<F>(entry::Kind::Fan, entry::Role::LowLimit))
struct Entry<F> {
    static std::int32_t Call(char mode, std::int32_t *rpm) {
        return FanLowLimit(static_cast<Fan>(entry::kUse<F>.chipInput), mode, rpm);
    }
};

// ---- the device, detection, ports and error code -----------------------------------

template <>
struct Entry<Function::HW_OpenDevFile> {
    static std::int32_t Call() { return OpenAccessRoute(); }
};
template <>
struct Entry<Function::HW_CloseDevFile> {
    static std::int32_t Call() { return CloseAccessRoute(); }
};
template <>
struct Entry<Function::HW_Initial> {
    static std::int32_t Call(HardwareInfo *info) { return Initial(info); }
};
template <>
struct Entry<Function::HWB_Initial> {
    static std::int32_t Call(HardwareInfoB *info) { return InitialB(info); }
};
template <>
struct Entry<Function::HWB_InPortB> {
    static std::int32_t Call(std::uint16_t port) { return ReadPortByte(port); }
};
template <>
struct Entry<Function::HWB_OutPortB> {
    static std::int32_t Call(std::uint16_t port, std::uint8_t value) {
        WritePortByte(port, value);
        return 1;
    }
};
template <>
struct Entry<Function::HW_GetErrorCode> {
    static std::int32_t Call() { return TakeErrorCode(); }
};

// ---- the mask queries, function set, status and chassis ----------------------------

template <>
struct Entry<Function::HW_QueryVoltage> {
    static float Call(std::int32_t mask) { return QueryVoltage(mask); }
};
template <>
struct Entry<Function::HW_QueryTemperature> {
    static std::int32_t Call(std::int32_t mask, float *celsius, float *fahrenheit) {
        return QueryTemperature(mask, celsius, fahrenheit);
    }
};
template <>
struct Entry<Function::HW_QueryFanSpeed> {
    static std::int32_t Call(std::int32_t mask) { return QueryFanSpeed(mask); }
};
template <>
struct Entry<Function::HW_QueryFunctionSet> {
    static std::int32_t Call(std::int32_t *set) { return QueryFunctionSet(set); }
};
template <>
struct Entry<Function::HW_RegisterStatus> {
    static std::int32_t Call(std::int32_t *status) { return RegisterStatus(status); }
};
template <>
struct Entry<Function::HW_ResetChassis> {
    static std::int32_t Call() { return ResetChassis(); }
};

}  // namespace chipmod
