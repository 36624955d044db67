// A panel model set up without a window, for the tests of the model and of
// what follows it (the alert rules, the history): every voltage row 1.90..2.10 V on
// 1.50..3.00, both processor fans turning with limits of 3000 rpm (2976 as
// the row shows it), temperatures 0..100 C limited at 60 (212 and 140 in
// Fahrenheit).
#pragma once

#include <string>
#include <vector>

#include "panel_model.h"

namespace paneltest {

struct ModelPanel {
    corvmon::SettingsModel settings;
    corvmon::WarningListModel warnings{settings.WarnText};
    corvmon::PanelModel model{settings, warnings};

    explicit ModelPanel(bool fahrenheit = false) {
        using namespace corvmon;
        for (int ch = 0; ch < kVoltChannels; ++ch) {
            settings.current.VLoBound[ch] = 1.5f;
            settings.current.VHiBound[ch] = 3.0f;
            settings.current.VLoLimit[ch] = 1.9f;
            settings.current.VHiLimit[ch] = 2.1f;
        }
        settings.current.FanLoLimit = {3000, 3000, 2500, 2500, 0};
        for (int t = 0; t < kTempChannels; ++t) {
            settings.current.THiBound[t] = fahrenheit ? 212.0f : 100.0f;
            settings.current.THiLimit[t] = fahrenheit ? 140.0f : 60.0f;
        }
        settings.current.TempUnit.assign(1, fahrenheit ? 'F' : 'C');
        model.SetupVoltageRows();
        model.SetupFanRows(FanProbe{{4500, 4000}});
        model.SetupTemperatureRows();
        model.SetPanelReady(true);
    }

    // One tick: every voltage 2.0 V but the first processor's, both fans;
    // the first processor's fan and temperature only while it is present.
    void Tick(float cpu1Volts, std::int32_t fan0, std::int32_t fan1 = 4000, float cpu1Celsius = 40.0f) {
        Process(Readings(cpu1Volts, fan0, fan1, cpu1Celsius));
    }
    // The same tick with the source saying these board inputs were not read.
    void FailedTick(std::vector<std::string> inputs, float cpu1Volts, std::int32_t fan0,
                    std::int32_t fan1 = 4000, float cpu1Celsius = 40.0f) {
        corvmon::TickReadings readings = Readings(cpu1Volts, fan0, fan1, cpu1Celsius);
        corvmon::SourceFaults faults;
        for (std::string &input : inputs) faults.inputs.push_back({input, input + " not read: test"});
        corvmon::MarkFailures(readings, faults);
        Process(readings);
    }

    static corvmon::TickReadings Readings(float cpu1Volts, std::int32_t fan0, std::int32_t fan1,
                                          float cpu1Celsius) {
        using namespace corvmon;
        TickReadings readings;
        readings.volts.fill(2.0f);
        readings.volts[0] = cpu1Volts;
        const bool present = !(cpu1Volts < kProcessorPresentVolts);
        if (present) readings.fan[0] = fan0;
        readings.fan[1] = fan1;
        const auto celsius = [](float c) { return TickReadings::Temperature{c, c * 9.0f / 5.0f + 32.0f}; };
        if (present) readings.temperature[0] = celsius(cpu1Celsius);
        readings.temperature[1] = celsius(40.0f);
        return readings;
    }
    void Process(const corvmon::TickReadings &readings) {
        model.ProcessVoltage(readings);
        model.ProcessFan(readings);
        model.ProcessTemperature(readings);
    }
};

using Panel = ModelPanel;

}  // namespace paneltest
