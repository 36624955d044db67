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

using namespace probetest;

namespace {

class RunningProgram {
public:
    RunningProgram(QTemporaryDir &dir, const QMap<QString, QString> &environment) : dir_(dir) {
        for (const char *path : {CORVMON_BIN, LIMTAB_DAT}) {
            const QString from = QString::fromLocal8Bit(path);
            const QString to = dir_.filePath(QFileInfo(from).fileName());
            if (!QFile::exists(to)) QVERIFY2(QFile::copy(from, to), path);
        }
        QFile::setPermissions(dir_.filePath("corvmon"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(dir_.filePath("limtab.dat"), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(QDir(dir_.path()).mkpath("runtime") && QDir(dir_.path()).mkpath("probe") &&
                QDir(dir_.path()).mkpath("home/.config/corvane"));
        QFile::remove(dir_.filePath("probe/seq"));
        QFile::setPermissions(dir_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANGUAGE", "LOCPATH", "QT_SCALE_FACTOR", "CORVANE_BOARD"})
            env.remove(name);
        env.insert("LANG", "C.UTF-8");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
        env.insert("HOME", dir_.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir_.filePath("home/.config"));
        env.insert("CORVMON_WINDOW_PROBE_OUT", dir_.filePath("probe"));
        env.insert("LD_PRELOAD", WINDOW_PROBE);
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
        environment_ = env;
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(dir_.filePath("corvmon"), {});
        QVERIFY(process_.waitForStarted(10000));
    }
    ~RunningProgram() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // A second start of the program with the same environment: its exit
    // status, or -1 when it did not end within ten seconds.
    int SecondStart() {
        QProcess second;
        QProcessEnvironment env = environment_;
        env.remove("LD_PRELOAD");
        second.setProcessEnvironment(env);
        second.start(dir_.filePath("corvmon"), {});
        if (!second.waitForFinished(10000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }
    bool Running() const { return process_.state() != QProcess::NotRunning; }

    Dump WaitForDump(int after) {
        Dump dump;
        const bool done = QTest::qWaitFor(
            [&] {
                if (process_.state() == QProcess::NotRunning) return true;
                QFile seq(dir_.filePath("probe/seq"));
                if (!seq.open(QIODevice::ReadOnly) || seq.readAll().toInt() <= after) return false;
                QFile file(dir_.filePath("probe/dump.tsv"));
                if (!file.open(QIODevice::ReadOnly)) return false;
                dump = ParseDump(file.readAll());
                return true;
            },
            30000);
        if (!done || process_.state() == QProcess::NotRunning) {
            qWarning("corvmon %s", process_.state() == QProcess::NotRunning ? "ended" : "sent no report in time");
            return {};
        }
        return dump;
    }
    void SaveShots(const QString &label) const {
        for (const char *window : {"SensorsWindow", "frmSensorLimits", "SensorHistoryWindow"}) {
            const QString target = QString(CORVMON_SHOT_DIR "/corvmon-sensors-%1-%2.png").arg(label, window);
            QFile::remove(target);
            QFile::copy(dir_.filePath(QString("probe/%1.png").arg(window)), target);
        }
    }

private:
    QTemporaryDir &dir_;
    QProcess process_;
    QProcessEnvironment environment_;
};

QString Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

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
        QProcess localedef;
        localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales_.filePath("de_DE.UTF-8")});
        QVERIFY2(localedef.waitForFinished(60000), "localedef did not finish");
        QVERIFY(QFile::exists(locales_.filePath("de_DE.UTF-8/LC_NUMERIC")));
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
