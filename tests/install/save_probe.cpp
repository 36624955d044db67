// Preloaded (LD_PRELOAD) into an installed corvmon by the installed-tree
// test; the program knows nothing of it. Once the main window is up it
// records the window's title, chooses "&Save Setting" as a user would,
// records the text of any message box that save puts up (and closes it),
// writes what it saw to the file named by CORVANE_SAVE_PROBE_OUT:
//   title <window title>
//   message <text of the box, if one came up>
//   saved
// and then ends the program through its own "&Exit". A box that comes up
// before the window (a start-up failure) is reported and closed too.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

struct Probe {
    QString out;
    QString report;
    bool saving = false;
};

// The main window once its Load has run: the one holding "&Save Setting",
// with its tick timer "Timer1" started.
QMainWindow *LoadedWindow() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMainWindow *>(top);
        if (window == nullptr || window->findChild<QAction *>(QStringLiteral("mSaveSetting")) == nullptr)
            continue;
        auto *tick = window->findChild<QTimer *>(QStringLiteral("Timer1"));
        if (tick != nullptr && tick->isActive()) return window;
    }
    return nullptr;
}

// Reads and closes the message boxes that are up; true when there was one.
bool CloseMessageBoxes(Probe *probe) {
    bool closed = false;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(top);
        if (box == nullptr || !box->isVisible()) continue;
        probe->report += QStringLiteral("message ") + box->text() + QLatin1Char('\n');
        box->done(QMessageBox::Ok);
        closed = true;
    }
    return closed;
}

void WriteReport(const Probe *probe) {
    QFile file(probe->out);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(probe->report.toUtf8());
}

void Step(Probe *probe, QTimer *timer) {
    if (probe->saving) return;
    QMainWindow *window = LoadedWindow();
    if (window == nullptr) {
        // A start-up failure: report its box and let the program end.
        if (CloseMessageBoxes(probe)) WriteReport(probe);
        return;
    }
    timer->stop();
    probe->report += QStringLiteral("title ") + window->windowTitle() + QLatin1Char('\n');
    // A timer does not fire again while its own handler runs, so a second
    // one watches for a box while the save waits in it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [probe] { CloseMessageBoxes(probe); });
    watch.start(50);
    probe->saving = true;
    window->findChild<QAction *>(QStringLiteral("mSaveSetting"))->trigger();
    probe->saving = false;
    watch.stop();
    probe->report += QStringLiteral("saved\n");
    WriteReport(probe);
    if (QAction *exit = window->findChild<QAction *>(QStringLiteral("mExit"))) exit->trigger();
}

void StartProbe() {
    const char *out = std::getenv("CORVANE_SAVE_PROBE_OUT");
    if (out == nullptr || *out == '\0') return;
    auto *probe = new Probe;
    probe->out = QString::fromLocal8Bit(out);
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [probe, timer] { Step(probe, timer); });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
