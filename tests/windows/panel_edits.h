// The limit edits the window test makes on corvmon.exe with the keyboard
// and the reference program makes through the panel model on Linux, then
// both switch the unit to Fahrenheit and save: the two settings files must
// be the same bytes.
#pragma once

#include "control_ids.h"

namespace panel_edits {

struct LimitEdit {
    int rowId;                        // PanelRow::id
    corvmon::win32::Column column;    // LowSpin or HighSpin
    int steps;                        // arrow-key presses: + up, - down
};

inline constexpr LimitEdit kEdits[] = {
    {2, corvmon::win32::Column::HighSpin, 2},   // +3.3V high limit: 3.47 -> 3.49
    {0, corvmon::win32::Column::LowSpin, -3},   // CPU1 VCore low limit: 1.90 -> 1.87
    {11, corvmon::win32::Column::LowSpin, 1},   // CPU2 fan limit: one step of 32 rpm up
    {7, corvmon::win32::Column::HighSpin, -5},  // CPU1 temperature limit: 60 -> 55
};

}  // namespace panel_edits
