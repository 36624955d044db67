// A panel model set up without a window, for the tests of the model and of
// what follows it (the history): every voltage row 1.90..2.10 V on
// 1.50..3.00, both processor fans turning with limits of 3000 rpm (2976 as
// the row shows it), temperatures 0..100 C limited at 60 (212 and 140 in
// Fahrenheit).
#pragma once

#include "panel_model.h"

namespace paneltest {

struct ModelPanel {
    corvmon::SettingsModel settings;
    corvmon::WarningListModel warnings{settings.WarnText};
    corvmon::PanelModel model{settings, warnings};

    explicit ModelPanel(bool fahrenheit = false) {
        using namespace corvmon;
        for (int ch = 0; ch < kVoltChannels; ++ch) {
            settings.VLoBound[ch] = 1.5f;
            settings.VHiBound[ch] = 3.0f;
            settings.VLoLimit[ch] = 1.9f;
            settings.VHiLimit[ch] = 2.1f;
        }
        settings.FanLoLimit = {3000, 3000, 2500, 2500, 0};
        for (int t = 0; t < kTempChannels; ++t) {
            settings.THiBound[t] = fahrenheit ? 212.0f : 100.0f;
            settings.THiLimit[t] = fahrenheit ? 140.0f : 60.0f;
        }
        settings.TempUnit.assign(1, fahrenheit ? 'F' : 'C');
        model.SetupVoltageRows();
        model.SetupFanRows(FanProbe{{4500, 4000}});
        model.SetupTemperatureRows();
        model.SetPanelReady(true);
    }
};

}  // namespace paneltest
