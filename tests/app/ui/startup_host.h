// The start-up's window step as the program makes it, for the tests that
// run the real start-up sequence in-process: the main window is loaded,
// shown and hidden behind its icon; start-up messages are collected
// instead of shown in a box.
#pragma once

#include <QStringList>

#include <memory>
#include <string>

#include "core/startup.h"
#include "ui/monpanel.h"

namespace paneltest {

class StartupWindowHost : public corvmon::StartupHost {
public:
    std::unique_ptr<corvmon::ui::Monpanel> panel;
    QStringList messages;
    void ShowMessage(const std::string &text) override { messages << QString::fromStdString(text); }
    void LoadMainWindow(corvmon::ProgramContext &program) override {
        panel = std::make_unique<corvmon::ui::Monpanel>(program);
        panel->Load();
        panel->ShowAndHide();
    }
};

}  // namespace paneltest
