// The identifiers of the main window's controls, and each one's control
// name as the design calls it ("lblVStatus_1", "updMVHiLimit_4": element i
// of a control array as "_i"). Every row control's identifier is built from
// its row (PanelRow::id) and its column, so a row's controls are found
// from the model's row and the other way round. The window tests' probe
// names what it reads by the same table.
#pragma once

#include <string>

namespace corvmon::win32 {

// The columns of a row, left to right; each kind of row uses some of them.
enum class Column : int {
    Name,       // lblVoltageName, lblTempName, lblFanName, lblMVoltageName
    LowSpin,    // updVLoLimit, updMVLoLimit (scroll bars); updFLoLimit (up-down)
    LowLimit,   // lblVLoLimit, lblMVLoLimit, lblFLoLimit
    LowBound,   // lblVLoBound, lblMVLoBound, lblTLoBound
    Slider,     // SldVoltage, SldMVoltage, sldTemperature (trackbars); prbFanSpeed
    HighBound,  // lblVHiBound, lblMVHiBound, lblTHiBound
    HighLimit,  // lblVHiLimit, lblMVHiLimit, lblTHiLimit
    HighSpin,   // updVHiLimit, updMVHiLimit (scroll bars); updTHiLimit (up-down)
    Status,     // lblVStatus, lblMVStatus, lblTStatus, lblFStatus
    Unit,       // lblv, lblmv, lblTem, lblrpm
};
inline constexpr int kColumns = 10;

inline constexpr int kRowControlBase = 1000;
inline constexpr int kRowStride = 16;
inline constexpr int RowControlId(int rowId, Column column) {
    return kRowControlBase + rowId * kRowStride + static_cast<int>(column);
}

// The three frames, the column headings (set 0..2 shown, set 3 the
// design's hidden one in the system frame), the warning area.
inline constexpr int kFrameIds[3] = {100, 101, 102};  // FrameCPU1, FrameCPU2, FrameSystem
inline constexpr int HeadingId(int set, int k) { return 110 + 3 * set + k; }  // k: low, high, status
inline constexpr int kWarningListId = 300;
inline constexpr int kLampIds[2] = {301, 302};  // WarnCmd_0 (green), WarnCmd_1 (red)
inline constexpr int kWarningBarId = 303;       // Frame1
inline constexpr int kWarnLineId = 304;
inline constexpr int kMessageBarId = 305;

// The control name of `id`; empty when it names no control of the window.
std::string ControlName(int id);

}  // namespace corvmon::win32
