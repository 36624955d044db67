// End to end on the kernel source (run by run_in_xvfb.sh): the program
// starts through the real start-up sequence with no board profile, in a
// private mount namespace whose /sys holds the W83782D fixture tree, so
// GenPort.sys reads the chip through libsensors. The window shows the
// tree's values, a value changed in the tree shows within two ticks (one
// no sensor can show as "Err", with the reason in the status bar), and
// the status bar and the About box name the kernel source and the chip.
// Screenshots: corvmon-kernel-window.png and corvmon-kernel-about.png in
// the build directory.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "core/startup.h"
#include "fixture_sysfs.h"
#include "panel_fixture.h"
#include "startup_host.h"
#include "ui/monpanel.h"
#include "ui/tray_icon.h"

using corvmon::ui::Monpanel;
using namespace paneltest;

namespace {

QWidget *TopLevel(const QString &name) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible()) return window;
    }
    return nullptr;
}

void Screenshot(QWidget *window, const QString &file) {
    const QString shot = QStringLiteral(CORVMON_SHOT_DIR "/") + file;
    QFile::remove(shot);
    QProcess import;
    import.start("import", {"-window", QString::number(window->winId()), shot});
    if (!import.waitForFinished(15000) || import.exitCode() != 0) QVERIFY(window->grab().save(shot));
    QVERIFY(QFile::exists(shot));
}

}  // namespace

class KernelEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void showsTheTreesValuesAndItsChanges() {
        qunsetenv("CORVANE_BOARD");
        ProgramDir dir;
        // The program's directory holds GenPort.sys beside it.
        QVERIFY(QFile::link(QStringLiteral(GENPORT_IMAGE), QString::fromStdString(dir.dir() + "/GenPort.sys")));
        QTemporaryDir runtime;
        corvmon::DynamicSensorLibrary library(SENSGATE_LIB);
        corvmon::ProgramContext program(library, dir.dir());
        corvmon::SingleInstanceLock lock(runtime.path().toStdString());
        StartupWindowHost host;
        const corvmon::StartupOutcome outcome = corvmon::RunStartup(program, host, lock, {});
        QCOMPARE(int(outcome.kind), int(corvmon::StartupOutcome::Run));
        QVERIFY2(host.messages.isEmpty(), qPrintable(host.messages.join('\n')));
        Monpanel &panel = *host.panel;
        panel.SetEndProgram([] {});
        if (panel.tray().hasIcon()) panel.findChild<QAction *>("IconMenuRestore")->trigger();
        QVERIFY(panel.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        QSignalSpy ticks(&panel, &Monpanel::tickEvaluated);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
        // The tree's registers through the chip module's formulas.
        const struct {
            const char *label, *text;
        } shown[] = {
            {"lblVStatus_0", "2.00"},   {"lblVStatus_1", "2.00"},   {"lblMVStatus_0", "3.30"},
            {"lblMVStatus_1", "5.00"},  {"lblMVStatus_2", "12.16"}, {"lblMVStatus_3", "-12.04"},
            {"lblMVStatus_4", "1.50"},  {"lblFStatus_0", "4500"},   {"lblFStatus_1", "4017"},
        };
        for (const auto &s : shown) QCOMPARE(Text(&panel, s.label), QString(s.text));
        QCOMPARE(Text(&panel, "SourceText"), QString("kernel: w83782d-isa-0290"));
        Screenshot(&panel, "corvmon-kernel-window.png");

        // The chip converts anew: the core voltage pin now reads 2.064 V.
        ticks.clear();
        kerneltest::WriteAttribute("/sys/devices/platform/w83781d.656/in0_input", "2064");
        kerneltest::WriteAttribute("/sys/devices/platform/w83781d.656/fan1_input", "3375");
        QTRY_VERIFY_WITH_TIMEOUT(Text(&panel, "lblVStatus_0") == "2.06" || ticks.count() >= 2, 10000);
        QCOMPARE(Text(&panel, "lblVStatus_0"), QString("2.06"));
        QCOMPARE(Text(&panel, "lblFStatus_0"), QString("3375"));
        QVERIFY(ticks.count() <= 2);

        // A value no sensor can show is a failed reading: the row says "Err"
        // and the status bar why, until the kernel gives a reading again.
        const char *temp2 = "/sys/devices/platform/w83781d.656/temp2_input";
        kerneltest::WriteAttribute(temp2, "nan");
        QTRY_COMPARE_WITH_TIMEOUT(Text(&panel, "lblTStatus_0"), QString("Err"), 10000);
        QCOMPARE(panel.statusBar()->currentMessage(),
                 QString("Readings failed: the kernel sensor w83782d-isa-0290/temp2 (temp.cpu) "
                         "not read: impossible value nan in temp2_input"));
        kerneltest::WriteAttribute(temp2, "-1000");
        QTRY_COMPARE_WITH_TIMEOUT(Text(&panel, "lblTStatus_0"), QString("-1.0"), 10000);
        QCOMPARE(panel.statusBar()->currentMessage(), QString("Reading again."));

        panel.findChild<QAction *>("mAbout")->trigger();
        QWidget *about = nullptr;
        QTRY_VERIFY((about = TopLevel("frmAbout")) != nullptr);
        QCOMPARE(Text(about, "SourceString"), QString("kernel sensors: w83782d-isa-0290"));
        QVERIFY(QTest::qWaitForWindowExposed(about));
        Screenshot(about, "corvmon-kernel-about.png");
        about->close();
        panel.findChild<QAction *>("mExit")->trigger();
    }
};

int main(int argc, char **argv) {
    // Before Qt starts any thread: the mount namespace is the process's own.
    const std::string problem = kerneltest::EnterFixtureSysfs();
    if (!problem.empty()) {
        std::fprintf(stderr, "kernel end-to-end test skipped: %s\n", problem.c_str());
        return 77;
    }
    kerneltest::InstallTree("w83782d");
    QApplication app(argc, argv);
    KernelEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "kernel_e2e.moc"
