// The panel of corvmon's main window as data: one record per channel row
// with its limits, its fan state and its latest evaluation.
//
// Offers: PanelRow (kind, control-array index, channel, warning slots,
// scale and limits in control units, the texts beside the limit controls,
// the latest status, colour, position and warning state), PanelObserver
// (told of every change to a row, in order), and PanelModel, which sets the
// rows up from the settings model, takes the user's limit changes (writing
// the settings model at once), and runs the three sampling passes over one
// tick's readings, raising and clearing warnings in the warning list.
//
// The window shows this model; it keeps no limit or fan state of its own.
// Features that follow the readings (alerts, history) observe it too.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "panel_sampling.h"
#include "settings.h"
#include "warning_list.h"

namespace corvmon {

enum class RowKind : std::uint8_t { Voltage, Temperature, Fan };

// What a row's status shows.
enum class RowState : std::uint8_t {
    Design,        // not evaluated yet: no text, green
    Reading,       // a reading, judged against the limits
    NotAvailable,  // "N/A": the processor's core voltage read below 0.8 V
    Low,           // the fan read 0 ("Low")
    Off,           // the fan read -1, or did not turn at its last set-up ("Off")
    Failed,        // "Err": the source could not read it this tick; its warnings
                   // stay as they were and it counts toward no lasting fault
};

struct PanelRow {
    int id = 0;              // position in PanelModel::Rows()
    RowKind kind = RowKind::Voltage;
    int index = 0;           // element of the row's control arrays (lblMVStatus_3: 3)
    int channel = 0;         // settings channel (system voltage row i: i + 2)
    bool processor = false;  // a processor frame's row: absent below 0.8 V
    bool sampled = true;     // false for the design's hidden rows
    std::int16_t slot = -1;      // raised while out of limits
    std::int16_t idleSlot = -1;  // fans: raised when not turning at set-up

    // Scale and limits in control units: hundredths of a volt, whole
    // degrees of the current unit, fan steps of 32 rpm.
    std::int32_t scaleMin = 0, scaleMax = 0;
    std::int32_t lowLimit = 0;   // voltage: low limit; fan: the limit control's value
    std::int32_t highLimit = 0;  // voltage, temperature: high limit
    // The limit band the passes judge readings against (the slider's
    // selection): start, and start + length as its end.
    std::int32_t bandStart = 0, bandLength = 0;
    bool limitEnabled = true;  // fans: false while not turning at the last set-up

    // Texts beside the controls.
    std::string lowBoundText, highBoundText, lowLimitText, highLimitText, unitText;

    // The latest evaluation.
    RowState state = RowState::Design;
    std::string statusText;
    bool red = false;            // status colour: red, else green
    std::int32_t position = 0;   // slider position (may lie beyond the scale) or fan bar 0..255
    bool warning = false;        // `slot` is active in the warning list
    bool idleWarning = false;    // `idleSlot` is active

    std::int64_t BandEnd() const { return std::int64_t{bandStart} + bandLength; }
};

enum class RowChange : std::uint8_t {
    Limits,   // set-up, a limit control, a unit change
    Reading,  // a pass (or the fan set-up) evaluated the row
};

class PanelObserver {
public:
    virtual ~PanelObserver() = default;
    virtual void RowChanged(const PanelRow &row, RowChange change) = 0;
};

inline constexpr int kVoltageRows = 7;      // channels 0..6: two processors, five system rows
inline constexpr int kTemperatureRows = 3;  // row 2 is hidden
inline constexpr int kFanRows = 4;          // rows 2 and 3 are hidden
inline constexpr int kPanelRows = kVoltageRows + kTemperatureRows + kFanRows;

class PanelModel {
public:
    // Both must outlive the model.
    PanelModel(SettingsModel &settings, WarningListModel &warnings);
    PanelModel(const PanelModel &) = delete;
    PanelModel &operator=(const PanelModel &) = delete;

    // The separator of the "0.00"/"0.0" patterns (the user's; "." by default).
    void SetDecimalPoint(std::string point) { decimalPoint_ = std::move(point); }
    const std::string &DecimalPoint() const { return decimalPoint_; }

    // ---- rows ----
    const std::array<PanelRow, kPanelRows> &Rows() const { return rows_; }
    const PanelRow &Voltage(int channel) const { return rows_[VoltageId(channel)]; }
    const PanelRow &Temperature(int row) const { return rows_[TemperatureId(row)]; }
    const PanelRow &Fan(int row) const { return rows_[FanId(row)]; }
    // Per processor fan row: its limit control is disabled (not turning).
    std::array<bool, 2> FanRowsIdle() const { return {!Fan(0).limitEnabled, !Fan(1).limitEnabled}; }

    // Observers (not owned) hear every change in order.
    void AddObserver(PanelObserver *observer);
    void RemoveObserver(PanelObserver *observer);

    // ---- the guards of the limit controls ----
    // While PanelReady is false the voltage and temperature limit changes
    // are ignored; while FanReady is false the fan limit changes are.
    bool PanelReady() const { return panelReady_; }
    void SetPanelReady(bool ready) { panelReady_ = ready; }
    bool FanReady() const { return fanReady_; }

    // ---- set-up from the settings model ----
    void SetupVoltageRows();
    // The processor fan rows from one reading of both fans: a fan that reads
    // 0 or less parks its row ("Off", limit text "0", control at 1 and
    // disabled, warning 41 + 2i); a turning fan's limit is snapped down to
    // a multiple of 32 rpm and its warning 41 + 2i cleared.
    void SetupFanRows(const FanProbe &probe);
    void SetupTemperatureRows();
    // Temperature rows 0 to 2 again after the unit changed (bounds read
    // back as their labels show them), with PanelReady false meanwhile.
    void RebuildTemperatureRows();

    // ---- the user's limit changes (the controls' change handlers) ----
    void VoltageLowLimitChanged(int channel, std::int32_t value);
    void VoltageHighLimitChanged(int channel, std::int32_t value);
    void FanLimitChanged(int row, std::int32_t step);
    void TemperatureLimitChanged(int row, std::int32_t value);

    // ---- the three sampling passes over one tick's readings ----
    void ProcessVoltage(const TickReadings &readings);
    void ProcessFan(const TickReadings &readings);
    void ProcessTemperature(const TickReadings &readings);

private:
    static std::size_t VoltageId(int channel) { return static_cast<std::size_t>(channel); }
    static std::size_t TemperatureId(int row) { return static_cast<std::size_t>(kVoltageRows + row); }
    static std::size_t FanId(int row) { return static_cast<std::size_t>(kVoltageRows + kTemperatureRows + row); }

    void SetupTemperatureRow(int row, bool boundsFromLabels);
    void VoltageLimitChanged(int channel, std::int32_t value, bool high);
    // Status, colour and warning of one evaluated row, then the observers.
    void Apply(PanelRow &row, const RowVerdict &verdict, RowState state);
    void ApplyFailed(PanelRow &row);
    void RefreshWarnings(PanelRow &row);
    void Notify(const PanelRow &row, RowChange change);

    SettingsModel &settings_;
    WarningListModel &warnings_;
    std::array<PanelRow, kPanelRows> rows_;
    std::vector<PanelObserver *> observers_;
    std::string decimalPoint_ = ".";
    bool panelReady_ = false;
    bool fanReady_ = true;
};

}  // namespace corvmon
