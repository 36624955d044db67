// The Sensors window's keys in the user's preferences (corvmon.conf):
// whether the window is shown when the program starts. It is shown at the
// first start (no value yet); after that the program starts the way the
// user last left it, shown or hidden behind its icon.
//
// Plain C++ standard library: no window toolkit.
#pragma once

#include "preferences.h"

namespace corvmon {

inline constexpr const char *kSensorsWindowShownKey = "sensors/windowShown";

bool SensorsWindowShownAtStart(const PreferenceValues &values);
void RememberSensorsWindowShown(bool shown, PreferenceValues &values);

}  // namespace corvmon
