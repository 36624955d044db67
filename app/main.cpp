// corvmon: the Qt host around the start-up core. It supplies the message
// box (caption "zenthor", one OK button) and the window step, then runs the
// event loop in which the program lives hidden behind its tray icon.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/startup.h"
#include "platform/module.h"

// ---- window step: includes (the main window's owner keeps this region) ----
#include "ui/monpanel.h"
// ---- end window step: includes ----

namespace {

void ShowBox(const std::string &text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(corvmon::kMessageCaption),
                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
    box.exec();
}

class QtStartupHost final : public corvmon::StartupHost {
public:
    explicit QtStartupHost(corvmon::DynamicSensorLibrary &library) : library_(library) {}

    void ShowMessage(const std::string &text) override { ShowBox(text); }

    void LoadMainWindow(corvmon::ProgramContext &program) override {
        // From here on a library function that cannot be bound (on any
        // thread) is reported like a start-up failure and ends the program.
        library_.SetFailureHandler([](const std::string &text) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
            if (QThread::currentThread() == qApp->thread()) {
                ShowBox(text);
            } else {
                QMetaObject::invokeMethod(qApp, [text] { ShowBox(text); }, Qt::BlockingQueuedConnection);
            }
            std::_Exit(1);
        });

        // ---- window step (the main window's owner keeps this region) ----
        // Monpanel: Load (panel set-up, timer started, caption), then shown,
        // the icon added and the window hidden (it stays shown when the
        // desktop has no notification area).
        auto *panel = new corvmon::ui::Monpanel(program);
        window_.reset(panel);
        panel->Load();
        panel->ShowAndHide();
        // ---- end window step ----
    }

private:
    corvmon::DynamicSensorLibrary &library_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The program lives hidden behind its icon; only the exit commands end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The program's directory as the system's bytes (a name that is not
    // valid text in any encoding stays what it is), and the interface
    // library by its absolute path there, never through the search path.
    const std::string programDirectory = platform::ProgramDirectory();
    corvmon::DynamicSensorLibrary library(corvmon::SensorLibraryPath(programDirectory));
    corvmon::ProgramContext program(library, programDirectory);
    corvmon::SingleInstanceLock lock;
    QtStartupHost host(library);

    corvmon::StartupOptions options;
    options.errorStream = &std::cerr;
    const corvmon::StartupOutcome outcome = corvmon::RunStartup(program, host, lock, options);
    if (outcome.kind != corvmon::StartupOutcome::Run) return outcome.status;
    return QApplication::exec();
}
