#include "sensor_preferences.h"

namespace corvmon {

bool SensorsWindowShownAtStart(const PreferenceValues &values) {
    return FlagValue(values, kSensorsWindowShownKey, true);
}

void RememberSensorsWindowShown(bool shown, PreferenceValues &values) {
    values.Set(kSensorsWindowShownKey, FlagText(shown));
}

}  // namespace corvmon
