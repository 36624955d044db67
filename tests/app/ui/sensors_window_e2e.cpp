// The real corvmon on the fixture trees of present-day machines (its
// process in this test's private mount namespace, tests/kernel), in a
// real X server with a notification area (run_in_xvfb.sh), with
// window_probe preloaded. The program shows its Sensors window at the
// first start; the probe opens the limits dialog and the History window
// with several units and reports every widget and every cell of the
// sensor tree after each reading:
//
// - at the default scale, at QT_SCALE_FACTOR 1.5 and 2, under a
//   comma-decimal locale and on a dark desktop (a dark palette) nothing is
//   clipped (labels, buttons, the tree's cells), nothing sticks out of its
//   parent, no two widgets overlap, and on the dark desktop every text
//   reads on its background (WCAG contrast 4.5);
// - under the comma locale the values show the comma;
// - the window's visibility is kept in corvmon.conf: a program whose user
//   left the window hidden starts hidden, and a second start shows it
//   (the panel's second start stays silent).
// Pictures of every window in every case in the build directory
// (corvmon-sensors-<case>-<window>.png).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "fixture_sysfs.h"
#include "probe_dump.h"
#include "probed_program.h"

using namespace probetest;

namespace {

// The real program without a board (the kernel's sensors of the tree
// installed), its pictures as corvmon-sensors-<label>-<window>.png.
class RunningProgram : public ProbedProgram {
public:
    RunningProgram(QTemporaryDir &dir, const QMap<QString, QString> &environment) : ProbedProgram(dir.path()) {
        Prepare({QString::fromLocal8Bit(CORVMON_BIN), QString::fromLocal8Bit(LIMTAB_DAT)});
        if (QTest::currentTestFailed()) return;
        Start(environment);
    }
    void SaveShots(const QString &label) const {
        ProbedProgram::SaveShots("corvmon-sensors-" + label, {"SensorsWindow", "frmSensorLimits", "SensorHistoryWindow"});
    }
};

void WriteFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

class SensorsWindowEndToEnd : public QObject {
    Q_OBJECT
private:
    QTemporaryDir locales_;

private slots:
    void initTestCase() {
        QVERIFY(locales_.isValid());
        MakeCommaLocale(locales_.path());
    }

    void layoutOnEveryTree_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("environment");
        const QStringList comma{"LANG", "de_DE.UTF-8", "LOCPATH", locales_.path()};
        QTest::newRow("desktop") << "desktop" << "desktop" << QStringList();
        QTest::newRow("amd-desktop") << "amd-desktop" << "amd-desktop" << QStringList();
        QTest::newRow("laptop") << "laptop" << "laptop" << QStringList();
        QTest::newRow("desktop at 1.5") << "desktop" << "desktop-scale-1.5" << QStringList({"QT_SCALE_FACTOR", "1.5"});
        QTest::newRow("amd-desktop at 2") << "amd-desktop" << "amd-desktop-scale-2" << QStringList({"QT_SCALE_FACTOR", "2"});
        QTest::newRow("laptop, comma") << "laptop" << "laptop-comma" << comma;
        QTest::newRow("amd-desktop, comma") << "amd-desktop" << "amd-desktop-comma" << comma;
        QTest::newRow("desktop, dark") << "desktop" << "desktop-dark" << QStringList({"CORVMON_PROBE_DARK", "1"});
    }
    void layoutOnEveryTree() {
        QFETCH(QString, tree);
        QFETCH(QString, label);
        QFETCH(QStringList, environment);
        kerneltest::InstallTree(tree.toStdString());
        QMap<QString, QString> env;
        for (int k = 0; k + 1 < environment.size(); k += 2) env[environment[k]] = environment[k + 1];
        QTemporaryDir dir;
        RunningProgram program(dir, env);
        if (QTest::currentTestFailed()) return;
        // The first report has the windows the probe opened laid out.
        const Dump dump = program.WaitForDump(1);
        QCOMPARE(dump.windows.keys(), QStringList({"SensorHistoryWindow", "SensorsWindow", "frmSensorLimits"}));
        program.SaveShots(label);
        QVERIFY(LayoutFits(dump));
        const QStringList clipped = ClippedCells(dump);
        for (const QString &problem : clipped) qWarning("%s", qPrintable(problem));
        QVERIFY(clipped.isEmpty());
        QVERIFY(dump.cells.size() > 30);
        // The values in the locale's notation.
        const bool comma = env.value("LANG").startsWith("de_DE");
        const QRegularExpression number(comma ? "^-?[0-9]+,[0-9]+ (V|°C|A|W)$" : "^-?[0-9]+\\.[0-9]+ (V|°C|A|W)$");
        int numbers = 0;
        for (const Cell &cell : dump.cells)
            if (cell.view == "SensorTree" && cell.column == 1 && number.match(cell.text).hasMatch()) ++numbers;
        QVERIFY2(numbers >= 10, qPrintable(QString::number(numbers)));
        // The History window shows several units.
        int charts = 0;
        for (const Widget &w : dump.widgets)
            if (w.window == "SensorHistoryWindow" && w.name.startsWith("SensorChart_")) ++charts;
        QVERIFY2(charts >= 2, qPrintable(QString::number(charts)));
        if (env.contains("CORVMON_PROBE_DARK")) {
            const QStringList poor = PoorContrast(dump, 4.5);
            for (const QString &problem : poor) qWarning("%s", qPrintable(problem));
            QVERIFY(poor.isEmpty());
        }
    }

    // The visibility the user left is kept; a second start shows the
    // window of a copy that runs hidden, and ends at once.
    void secondStartShowsTheWindow() {
        kerneltest::InstallTree("laptop");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("home/.config/corvane"));
        WriteFile(dir.filePath("home/.config/corvane/corvmon.conf"), "[sensors]\nwindowShown=false\n");
        RunningProgram program(dir, {});
        if (QTest::currentTestFailed()) return;
        const auto visible = [] {
            return !Run("xdotool", {"search", "--onlyvisible", "--name", "^Sensors \u2014"}).isEmpty();
        };
        QTest::qWait(3000);
        QVERIFY(program.Running());
        QVERIFY(!visible());
        QCOMPARE(program.SecondStart(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visible(), 10000);
        QVERIFY(program.Running());
        // Shown now: remembered for the next start.
        const auto remembered = [&] {
            QFile conf(dir.filePath("home/.config/corvane/corvmon.conf"));
            return conf.open(QIODevice::ReadOnly) && conf.readAll().contains("windowShown=true");
        };
        QTRY_VERIFY_WITH_TIMEOUT(remembered(), 5000);
    }
};

int main(int argc, char **argv) {
    const std::string problem = kerneltest::EnterFixtureSysfs();
    if (!problem.empty()) {
        std::fprintf(stderr, "sensors window end-to-end test skipped: %s\n", problem.c_str());
        return 77;
    }
    QCoreApplication app(argc, argv);
    SensorsWindowEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "sensors_window_e2e.moc"
