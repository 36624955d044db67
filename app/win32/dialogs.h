// The two dialogs beside the main window, from the templates in
// corvmon.rc: the temperature unit dialog frmTempUnit and the About box
// frmAbout. Both are modeless windows without an owner (they stay as they
// are when the main window hides); each clears `*open` when it closes, so
// its opener knows to load it afresh next time.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "core/panel_model.h"
#include "core/settings.h"

namespace corvmon::win32 {

// frmTempUnit: "Celsius" chosen when the unit in force is exactly "C",
// else "Fahrenheit"; "Ok" applies the choice (ApplyUnitChoice, then the
// temperature rows rebuilt) and closes; the close box closes without a
// change.
HWND OpenTempUnitDialog(HINSTANCE instance, SettingsModel &settings, PanelModel &panel, HWND *open);

// frmAbout: the product line and the notice line of the settings file.
HWND OpenAboutBox(HINSTANCE instance, const SettingsModel &settings, HICON bigIcon, HICON smallIcon, HWND *open);

}  // namespace corvmon::win32
