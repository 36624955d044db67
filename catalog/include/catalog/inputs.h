// The board's inputs: one row each, indexed by Input. What every part of
// the system knows about an input is here: the chip's input it is wired to
// (its registers are in chip_registers.h), the functions and mask that read
// it, its bit in the chip's alarm word, the kernel's names for it, the key
// a board profile and the source description give it, the monitor panel's
// row with its warning slots, and its column in the history and the CSV
// log. The texts are the ones the programs show.
//
// Plain constants and lookups over them (constexpr); the library
// interfaces' masks and function set come from sensor_api.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/chip_registers.h"
#include "catalog/functions.h"
#include "sensor_api.h"

namespace catalog {

enum class Kind : std::uint8_t { Voltage, Temperature, Fan, Intrusion };

enum class Input : std::uint8_t {
    Cpu0Vcore, Cpu1Vcore, Vinr0, P3_3, P5, P12, N12, N5, Vsb5, Vbat,
    TempSys, TempCpu, TempThr,
    FanCpu, FanCha, FanPwr,
    Chassis,
    Count
};
inline constexpr std::size_t kInputCount = static_cast<std::size_t>(Input::Count);
constexpr std::size_t IndexOf(Input input) { return static_cast<std::size_t>(input); }

// The monitor panel's row of an input. Its frame is the processor's
// ("CPU1 Status", "CPU2 Status") or "System Status" for an input of none.
struct PanelRow {
    int channel;           // the program's channel index of the kind: voltage 0..6, temperature and fan 0..1
    const char *caption;   // the row's caption
    std::int16_t slot;     // the warning raised while out of limits
    std::int16_t idleSlot; // a fan's warning for not turning at set-up; -1 for the others
};

// The input's column in the history and the CSV log.
struct Column {
    int index;          // 0..10
    const char *name;   // as the history shows it
    const char *title;  // the CSV header's field without its unit; never starts with a sign
    int decimals;       // digits after the point in CSV text: the chip's resolution
};

struct InputRow {
    Input id;
    Kind kind;
    const char *key;      // in board profiles (sensor.<key>) and the source description
    const char *caption;  // corvsense's name of the reading
    int chipInput;        // the chip's input of the kind: in0..in8, temp1..temp3, fan1..fan3 as 0..
    int processor;        // the processor it belongs to (0, 1), -1 for none; the core-voltage
                          // input shows it when the processor switch selects it
    const char *hwmonFeature;  // the kernel's w83781d driver's name; nullptr: none (the
                               // latch is a bit of the alarm word only)
    int alarmBit;              // its bit of the chip's alarm word
    const char *statusName;    // its bit of the status word in words; nullptr: beyond it
    std::int32_t mask;         // the query mask that reads it; 0 when none does
    Function reading, low, high;         // its own functions; Function::None where it has none
    std::array<const char *, 6> labels;  // what another chip's sensor for it is labelled, in
                                         // preference order; unused places nullptr
    std::optional<PanelRow> panel;
    std::optional<Column> column;
};

namespace detail {
inline constexpr Kind V = Kind::Voltage;
inline constexpr Kind T = Kind::Temperature;
inline constexpr Kind F = Kind::Fan;
using Fn = Function;

// Each row: id, kind, key, caption, chip input, processor, kernel feature,
// alarm bit, status name, mask; the reading, low and high limit functions;
// other chips' labels; the panel row {channel, caption, slot, idle slot};
// the column {index, name, CSV title, decimals}.
inline constexpr std::array<InputRow, kInputCount> kInputTable{{
    {Input::Cpu0Vcore, V, "cpu0.vcore", "CPU1 VCore", 0, 0, "in0", 0, "VCore", SENSOR_VOLT_VCORE_CPU1,
     Fn::HW_VCoreaVoltage, Fn::HW_VCoreaLowLimit, Fn::HW_VCoreaHighLimit,
     {"Vcore", "CPU Core", "CPU Vcore", "VCORE"},
     PanelRow{0, "VCore", 0, -1}, Column{0, "CPU1 VCore", "CPU1 VCore", 3}},
    {Input::Cpu1Vcore, V, "cpu1.vcore", "CPU2 VCore", 0, 1, "in0", 0, "VCore", SENSOR_VOLT_VCORE_CPU2,
     Fn::HW_VCoreaVoltage, Fn::HW_VCoreaLowLimit, Fn::HW_VCoreaHighLimit,
     {"Vcore", "CPU Core", "CPU Vcore", "VCORE"},
     PanelRow{1, "VCore", 1, -1}, Column{1, "CPU2 VCore", "CPU2 VCore", 3}},
    {Input::Vinr0, V, "vinr0", "Vinr0", 1, -1, "in1", 1, "Vinr0", SENSOR_VOLT_VINR0,
     Fn::HW_Vinr0Voltage, Fn::HW_Vinr0LowLimit, Fn::HW_Vinr0HighLimit,
     {"Vinr0", "+1.5V", "1.5V"},
     PanelRow{6, "1.5V", 6, -1}, Column{6, "1.5V", "Rail 1.5V", 3}},
    {Input::P3_3, V, "p3_3", "+3.3V", 2, -1, "in2", 2, "+3.3V", SENSOR_VOLT_P3_3,
     Fn::HW_VinP3_3Voltage, Fn::HW_VinP3_3LowLimit, Fn::HW_VinP3_3HighLimit,
     {"+3.3V", "3VCC", "3.3V", "3V3"},
     PanelRow{2, "+3.3V", 2, -1}, Column{2, "+3.3V", "Rail +3.3V", 3}},
    {Input::P5, V, "p5", "+5V", 3, -1, "in3", 3, "+5V", SENSOR_VOLT_P5,
     Fn::HW_VinP5Voltage, Fn::HW_VinP5LowLimit, Fn::HW_VinP5HighLimit,
     {"+5V", "5VCC", "5V"},
     PanelRow{3, "+5V", 3, -1}, Column{3, "+5V", "Rail +5V", 3}},
    {Input::P12, V, "p12", "+12V", 4, -1, "in4", 8, "+12V", SENSOR_VOLT_P12,
     Fn::HW_VinP12Voltage, Fn::HW_VinP12LowLimit, Fn::HW_VinP12HighLimit,
     {"+12V", "12V"},
     PanelRow{4, "+12V", 4, -1}, Column{4, "+12V", "Rail +12V", 3}},
    {Input::N12, V, "n12", "-12V", 5, -1, "in5", 9, "-12V", SENSOR_VOLT_N12,
     Fn::HW_VinN12Voltage, Fn::HW_VinN12LowLimit, Fn::HW_VinN12HighLimit,
     {"-12V"},
     PanelRow{5, "-12V", 5, -1}, Column{5, "-12V", "Rail -12V", 3}},
    {Input::N5, V, "n5", "-5V", 6, -1, "in6", 10, "-5V", 0,
     Fn::HW_VinN5Voltage, Fn::HW_VinN5LowLimit, Fn::HW_VinN5HighLimit,
     {"-5V"},
     std::nullopt, std::nullopt},
    {Input::Vsb5, V, "5vsb", "+5VSB", 7, -1, "in7", 16, nullptr, 0,
     Fn::HW_5VSB, Fn::HW_5VSBLowLimit, Fn::HW_5VSBHighLimit,
     {"5VSB", "+5VSB", "5V Standby"},
     std::nullopt, std::nullopt},
    {Input::Vbat, V, "vbat", "VBat", 8, -1, "in8", 17, nullptr, 0,
     Fn::HW_VBattery, Fn::HW_VBatteryLowLimit, Fn::HW_VBatteryHighLimit,
     {"Vbat", "Battery", "+3V Battery"},
     std::nullopt, std::nullopt},
    {Input::TempSys, T, "temp.sys", "SYS", 0, -1, "temp1", 4, "SYS temperature", 0,
     Fn::HW_SYSTemperature, Fn::HW_SYSTempLowLimit, Fn::HW_SYSTempHighLimit,
     {"SYSTIN", "System", "SYS Temp", "Motherboard"},
     std::nullopt, std::nullopt},
    {Input::TempCpu, T, "temp.cpu", "CPU", 1, 0, "temp2", 5, "CPU temperature", SENSOR_TEMP_CPU,
     Fn::HW_CPUTemperature, Fn::HW_CPUTempLowLimit, Fn::HW_CPUTempHighLimit,
     {"CPU", "CPU Temp", "Package id 0", "Tdie", "Tctl", "CPUTIN"},
     PanelRow{0, "Temperature", 30, -1}, Column{7, "CPU1 Temperature", "CPU1 Temperature", 1}},
    {Input::TempThr, T, "temp.thr", "THR", 2, 1, "temp3", 13, "THR temperature", SENSOR_TEMP_THR,
     Fn::HW_THRTemperature, Fn::HW_THRTempLowLimit, Fn::HW_THRTempHighLimit,
     {"AUXTIN", "AUXTIN0"},
     PanelRow{1, "Temperature", 31, -1}, Column{8, "CPU2 Temperature", "CPU2 Temperature", 1}},
    {Input::FanCpu, F, "fan.cpu", "CPU", 0, 0, "fan1", 6, "CPU fan", SENSOR_FAN_CPU,
     Fn::HW_CPUFanSpeed, Fn::HW_CPUFanSpeedLowLimit, Fn::None,
     {"CPU Fan", "CPU_FAN", "fan1"},
     PanelRow{0, "FanSpeed", 40, 41}, Column{9, "CPU1 Fan", "CPU1 Fan", 0}},
    {Input::FanCha, F, "fan.cha", "CHA", 1, 1, "fan2", 7, "CHA fan", SENSOR_FAN_CHA,
     Fn::HW_CHAFanSpeed, Fn::HW_CHAFanSpeedLowLimit, Fn::None,
     {"Chassis Fan", "CHA_FAN", "SYS_FAN", "fan2"},
     PanelRow{1, "FanSpeed", 42, 43}, Column{10, "CPU2 Fan", "CPU2 Fan", 0}},
    {Input::FanPwr, F, "fan.pwr", "PWR", 2, -1, "fan3", 11, "PWR fan", SENSOR_FAN_PWR,
     Fn::HW_PWRFanSpeed, Fn::HW_PWRFanSpeedLowLimit, Fn::None,
     {"Power Fan", "PWR_FAN", "fan3"},
     std::nullopt, std::nullopt},
    {Input::Chassis, Kind::Intrusion, "chassis", "chassis intrusion", 0, -1, nullptr, 12,
     "chassis intrusion", 0, Fn::None, Fn::None, Fn::None,
     {"intrusion0"},
     std::nullopt, std::nullopt},
}};
}  // namespace detail

inline constexpr const std::array<InputRow, kInputCount> &kInputs = detail::kInputTable;

constexpr const InputRow &Of(Input input) { return kInputs[IndexOf(input)]; }

// The panel's rows that no input feeds: the window design's hidden rows,
// never shown and never sampled.
struct HiddenRow {
    Kind kind;
    int channel;
    const char *caption;
};
inline constexpr std::array<HiddenRow, 3> kHiddenPanelRows{{
    {Kind::Temperature, 2, "Temperature"},
    {Kind::Fan, 2, "Chassis1"},
    {Kind::Fan, 3, "Chassis2"},
}};

// ---- lookups ----------------------------------------------------------------------

constexpr std::size_t CountOf(Kind kind) {
    std::size_t count = 0;
    for (const InputRow &row : kInputs) count += row.kind == kind ? 1 : 0;
    return count;
}

// The inputs of a kind, in the table's order.
template <Kind K>
inline constexpr std::array<Input, CountOf(K)> kInputsOf = [] {
    std::array<Input, CountOf(K)> inputs{};
    std::size_t n = 0;
    for (const InputRow &row : kInputs)
        if (row.kind == K) inputs[n++] = row.id;
    return inputs;
}();

constexpr std::optional<Input> InputOfKey(std::string_view key) {
    for (const InputRow &row : kInputs)
        if (key == row.key) return row.id;
    return std::nullopt;
}

// The input a query mask of the kind reads; nullptr for a mask of none.
constexpr const InputRow *InputOfMask(Kind kind, std::int32_t mask) {
    if (mask == 0) return nullptr;
    for (const InputRow &row : kInputs)
        if (row.kind == kind && row.mask == mask) return &row;
    return nullptr;
}

// The input of the panel's row of a kind and channel index; nullopt for a
// hidden row or none.
constexpr std::optional<Input> InputOfPanelRow(Kind kind, int channel) {
    for (const InputRow &row : kInputs)
        if (row.kind == kind && row.panel && row.panel->channel == channel) return row.id;
    return std::nullopt;
}

// A panel row as the window lays it out: frame (a processor's, -1 for the
// system frame), caption, and whether it is one of the hidden rows.
struct PanelPlace {
    int processor = -1;
    const char *caption = nullptr;
    bool hidden = false;
};
constexpr std::optional<PanelPlace> PanelPlaceOf(Kind kind, int channel) {
    if (const auto input = InputOfPanelRow(kind, channel))
        return PanelPlace{Of(*input).processor, Of(*input).panel->caption, false};
    for (const HiddenRow &row : kHiddenPanelRows)
        if (row.kind == kind && row.channel == channel) return PanelPlace{-1, row.caption, true};
    return std::nullopt;
}

inline constexpr int kColumnCount = [] {
    int count = 0;
    for (const InputRow &row : kInputs) count += row.column ? 1 : 0;
    return count;
}();

// The input of a history and CSV column 0..kColumnCount - 1.
constexpr Input InputOfColumn(int column) {
    for (const InputRow &row : kInputs)
        if (row.column && row.column->index == column) return row.id;
    return Input::Count;
}

// The bit of the status word (interrupt status 1 << 8 | interrupt status 2)
// that an alarm-word bit shows as; -1 beyond the two registers.
constexpr int StatusWordBit(int alarmBit) {
    if (alarmBit < 0 || alarmBit > 15) return -1;
    return alarmBit < 8 ? alarmBit + 8 : alarmBit - 8;
}

// What a function of the set does to which chip input, for the chip module.
enum class Role : std::uint8_t { None, Reading, LowLimit, HighLimit };
struct FunctionUse {
    Role role = Role::None;
    Kind kind = Kind::Voltage;
    int chipInput = 0;
};
constexpr FunctionUse UseOf(Function function) {
    for (const InputRow &row : kInputs) {
        if (function == Function::None) break;
        if (row.reading == function) return {Role::Reading, row.kind, row.chipInput};
        if (row.low == function) return {Role::LowLimit, row.kind, row.chipInput};
        if (row.high == function) return {Role::HighLimit, row.kind, row.chipInput};
    }
    return {};
}

// ---- what the table promises ----------------------------------------------------

namespace detail {
constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < kInputs.size(); ++i)
        if (IndexOf(kInputs[i].id) != i) return false;
    return true;
}
// By their text: two string literals' addresses are no constant to compare.
constexpr bool EqualText(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
    return std::string_view(a) == std::string_view(b);
}
// Two inputs on one chip input (both processors' core voltages through the
// switch) share its functions, kernel names and alarm bit.
constexpr bool SharedInputsAgree() {
    for (const InputRow &a : kInputs)
        for (const InputRow &b : kInputs)
            if (a.kind == b.kind && a.chipInput == b.chipInput &&
                (a.reading != b.reading || a.low != b.low || a.high != b.high ||
                 a.alarmBit != b.alarmBit || !EqualText(a.hwmonFeature, b.hwmonFeature)))
                return false;
    return true;
}
constexpr bool ColumnsDense() {
    for (int c = 0; c < kColumnCount; ++c)
        if (InputOfColumn(c) == Input::Count) return false;
    return true;
}
constexpr bool ChipInputsExist() {
    for (const InputRow &row : kInputs) {
        const std::size_t n = row.kind == Kind::Voltage       ? chip::kVoltageInputs.size()
                              : row.kind == Kind::Temperature ? chip::kTemperatureInputs.size()
                              : row.kind == Kind::Fan         ? chip::kFanInputs.size()
                                                              : 1;
        if (row.chipInput < 0 || static_cast<std::size_t>(row.chipInput) >= n) return false;
    }
    return true;
}
}  // namespace detail

static_assert(detail::RowsInOrder(), "kInputs lists the inputs in the order of Input");
static_assert(detail::SharedInputsAgree(), "inputs on one chip input describe it alike");
static_assert(kColumnCount == 11 && detail::ColumnsDense(), "the columns are 0..10, once each");
static_assert(detail::ChipInputsExist(), "every input is wired to one of the chip's inputs");

}  // namespace catalog
