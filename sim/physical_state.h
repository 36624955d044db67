// Where a board profile keeps each input's physical state: the field of its
// volts or degrees, or of its fan's speed and divisor (with the divisor's
// profile key). Indexed by catalog::Input; the chassis latch is the
// profile's chassisOpen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "catalog/inputs.h"
#include "sim/board.h"

namespace sim {

struct PhysicalField {
    double Profile::*value = nullptr;  // voltages and temperatures
    int Profile::*rpm = nullptr;       // fans
    int Profile::*divisor = nullptr;   // fans
    const char *divisorKey = nullptr;  // fans: the divisor's profile key
};

inline constexpr std::array<PhysicalField, catalog::kInputCount> kPhysicalFields{{
    {&Profile::cpu0Vcore},
    {&Profile::cpu1Vcore},
    {&Profile::vinr0},
    {&Profile::p3_3},
    {&Profile::p5},
    {&Profile::p12},
    {&Profile::n12},
    {&Profile::n5},
    {&Profile::vsb5},
    {&Profile::vbat},
    {&Profile::tempSys},
    {&Profile::tempCpu},
    {&Profile::tempThr},
    {nullptr, &Profile::fanCpu, &Profile::divCpu, "div.cpu"},
    {nullptr, &Profile::fanCha, &Profile::divCha, "div.cha"},
    {nullptr, &Profile::fanPwr, &Profile::divPwr, "div.pwr"},
    {},
}};

inline const PhysicalField &PhysicalOf(catalog::Input input) {
    return kPhysicalFields[catalog::IndexOf(input)];
}

// An input's registers on the chip (catalog::chip), whatever its kind: the
// reading (a half-degree temperature: plus the byte after it), the limits
// (a fan has a low limit only; the chassis latch none), the voltage
// formulas and the fan divisor's bits.
struct InputRegisters {
    catalog::chip::Register reading{}, high{}, low{};
    catalog::chip::Scale scale{}, limitScale{};
    bool halfDegrees = false;
    std::uint8_t divisorRegister = 0;
    int divisorShift = 0;
};

inline InputRegisters RegistersOf(const catalog::InputRow &input) {
    namespace chip = catalog::chip;
    const auto n = static_cast<std::size_t>(input.chipInput);
    switch (input.kind) {
    case catalog::Kind::Voltage: {
        const chip::VoltageInput &v = chip::kVoltageInputs[n];
        return {v.reading, v.high, v.low, v.scale, v.limitScale};
    }
    case catalog::Kind::Temperature: {
        const chip::TemperatureInput &t = chip::kTemperatureInputs[n];
        return {t.reading, t.high, t.low, {}, {}, t.halfDegrees};
    }
    case catalog::Kind::Fan: {
        const chip::FanInput &f = chip::kFanInputs[n];
        return {{chip::kFanBank, f.count}, {}, {chip::kFanBank, f.lowLimit}, {}, {}, false,
                f.divisorRegister, f.divisorShift};
    }
    case catalog::Kind::Intrusion: break;
    }
    return {};
}

}  // namespace sim
