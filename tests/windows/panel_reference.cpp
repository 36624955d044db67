// The Linux program's panel on a board profile, for the window test of
// corvmon.exe to compare with: the same core (panel model, evaluation,
// warning list, settings file) over the Linux libraries on the same
// simulated board, as the Qt program shows it after its first ticks.
//
//   panel_reference <library dir> <board profile> <limtab.dat> <panel out> [<edited limtab out>]
//
// Writes one line per shown text of every sampled row ("row <id> <column>
// <text>", "colour <id> red|green", "slider <id> <position> <band start>
// <band end>") and the warning list ("item <n> <text>"), after two ticks.
// With a fifth argument it then makes the edits of panel_edits.h through
// the model, switches to Fahrenheit and saves the settings there.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/panel_model.h"
#include "core/panel_rules.h"
#include "core/panel_sampling.h"
#include "core/settings_location.h"
#include "core/startup.h"
#include "panel_edits.h"

using namespace corvmon;
using corvmon::win32::Column;

namespace {

void Print(std::ostream &out, const PanelModel &panel, const WarningListModel &warnings) {
    for (const PanelRow &row : panel.Rows()) {
        if (!row.sampled) continue;
        const auto line = [&](const char *column, const std::string &text) {
            out << "row " << row.id << ' ' << column << ' ' << text << '\n';
        };
        line("status", row.statusText);
        out << "colour " << row.id << ' ' << (row.red ? "red" : "green") << '\n';
        switch (row.kind) {
        case RowKind::Voltage:
            line("lowlimit", row.lowLimitText);
            line("highlimit", row.highLimitText);
            line("lowbound", row.lowBoundText);
            line("highbound", row.highBoundText);
            out << "slider " << row.id << ' ' << row.position << ' ' << row.bandStart << ' ' << row.BandEnd() << '\n';
            break;
        case RowKind::Temperature:
            line("highlimit", row.highLimitText);
            line("lowbound", row.lowBoundText);
            line("highbound", row.highBoundText);
            line("unit", row.unitText);
            out << "slider " << row.id << ' ' << row.position << ' ' << row.bandStart << ' ' << row.BandEnd() << '\n';
            break;
        case RowKind::Fan:
            line("lowlimit", row.lowLimitText);
            out << "bar " << row.id << ' ' << row.position << '\n';
            break;
        }
    }
    for (std::size_t i = 0; i < warnings.Items().size(); ++i) out << "item " << i << ' ' << warnings.Items()[i] << '\n';
}

void Tick(SensorLibrary &library, PanelModel &panel) {
    const TickReadings readings = CollectTick(library, panel.FanRowsIdle());
    panel.ProcessVoltage(readings);
    panel.ProcessFan(readings);
    panel.ProcessTemperature(readings);
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: panel_reference <library dir> <board profile> <limtab.dat> <panel out> [<edited out>]\n";
        return 64;
    }
    const std::string libraryDir = std::filesystem::absolute(argv[1]).string();
    setenv("CORVANE_BOARD", argv[2], 1);
    DynamicSensorLibrary library(libraryDir + "/libsensgate.so");
    ProgramContext program(library, libraryDir);
    program.settingsSource = argv[3];
    if (const corvane::Result<void> opened = OpenDevice(program); !opened) {
        std::cerr << TerminalText(opened.error()) << '\n';
        return 1;
    }
    if (const corvane::Result<void> tables = InitTables(program); !tables) {
        std::cerr << tables.error() << '\n';
        return 1;
    }
    PanelModel panel(program.settings, program.warnings);
    // The window's Load: the panel set up with the timer stopped, then ticks.
    panel.SetPanelReady(false);
    panel.SetupVoltageRows();
    panel.SetupFanRows(ProbeFans(library));
    panel.SetupTemperatureRows();
    panel.SetPanelReady(true);
    for (int tick = 0; tick < 2; ++tick) Tick(library, panel);
    {
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        Print(out, panel, program.warnings);
        if (!out) return 1;
    }

    if (argc == 6) {
        // One step at a time, as the keys move the controls (the model
        // keeps each limit within its range).
        for (const panel_edits::LimitEdit &edit : panel_edits::kEdits)
            for (int step = 0; step < std::abs(edit.steps); ++step) {
                const PanelRow &row = panel.Rows()[static_cast<std::size_t>(edit.rowId)];
                const int by = edit.steps > 0 ? 1 : -1;
                switch (row.kind) {
                case RowKind::Voltage:
                    if (edit.column == Column::LowSpin) panel.VoltageLowLimitChanged(row.channel, row.lowLimit + by);
                    else panel.VoltageHighLimitChanged(row.channel, row.highLimit + by);
                    break;
                case RowKind::Temperature:
                    panel.TemperatureLimitChanged(row.index, row.highLimit + by);
                    break;
                case RowKind::Fan:
                    panel.FanLimitChanged(row.index, row.lowLimit + by);
                    break;
                }
            }
        if (ApplyUnitChoice(program.settings, false)) panel.RebuildTemperatureRows();
        if (const corvane::Result<void> saved = SaveSettings(argv[5], program.settings); !saved) {
            std::cerr << saved.error() << '\n';
            return 1;
        }
    }
    CloseDevice(library);
    return 0;
}
