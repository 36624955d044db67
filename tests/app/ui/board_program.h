// The window tests on the simulated board: the real libsensgate.so opened
// and the chip identified once, as start-up does, and a program over it
// (its context from a program directory with the delivered settings file,
// the main window loaded).
#pragma once

#include <QtTest>

#include <array>
#include <cstring>

#include "panel_fixture.h"
#include "ui/monpanel.h"

namespace paneltest {

// DRV_OpenDevFile, then DRVB_Initial with the "No Matched Chip" buffer.
inline void OpenAndIdentify(corvmon::SensorLibrary &library) {
    QCOMPARE(library.OpenDevFile(), 1);
    std::array<char, 41> name{};
    std::strcpy(name.data(), corvmon::kNoMatchedChip);
    HardwareInfoB info{};
    info.BusName = name.data();
    QCOMPARE(library.InitialB(&info), 1);
}

struct BoardProgram {
    ProgramDir dir;
    corvmon::ProgramContext context;
    corvmon::ui::Monpanel panel;
    explicit BoardProgram(corvmon::SensorLibrary &library) : context(library, dir.dir()), panel(Init(context)) {
        panel.Load();
    }
    static corvmon::ProgramContext &Init(corvmon::ProgramContext &context) {
        if (!corvmon::InitTables(context)) qFatal("settings not read");
        return context;
    }
    QWidget *w() { return &panel; }
};

}  // namespace paneltest
