// The real corvmon in a real X server with a notification area (run by
// run_in_xvfb.sh), at the default font and scale, at QT_SCALE_FACTOR=1.5
// and under a comma-decimal locale (de_DE.UTF-8, generated with localedef
// into a temporary directory named by LOCPATH). window_probe, preloaded
// into the program, restores the window, opens the unit dialog and the
// About box and reports every widget after each tick; this test reads
// those reports:
//
// - every visible label, button and frame caption of every window fits
//   its text (the program's own font metrics), no widget sticks out of its
//   parent or into a frame's caption, and no two visible widgets side by
//   side overlap (the source of the readings at the status bar's right end
//   and in the About box included);
// - the "0.00"/"0.0" numbers show the locale's separator ("1,90", "-13,20")
//   while the settings file keeps "." (Ctrl+S typed with xdotool);
// - a processor fan that stops lists its warning, with the red lamp and the
//   status-bar message;
// - the CSV log, turned on in the user's corvmon.conf, writes a header and
//   a line a tick with "." as the point under every locale.
//
// Pictures of each window in each case are saved in the build directory
// (corvmon-<case>-<window>.png; the History window as
// corvmon-<case>-HistoryWindow.png).
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/settings.h"
#include "core/settings_location.h"
#include "core/warning_list.h"
#include "probe_dump.h"
#include "probed_program.h"

using namespace probetest;

namespace {

// The real program in a program directory of its own, with the libraries
// and the settings file beside it (it loads the libraries from there by
// absolute path, and saves its settings there as the directory is
// writable), on a simulated board whose profile the test writes.
class RunningProgram {
public:
    explicit RunningProgram(const QMap<QString, QString> &environment) : program_(dir_.path()) {
        QVERIFY(dir_.isValid());
        QStringList files;
        for (const char *path : {CORVMON_BIN, SENSGATE_LIB, CHIPMOD_LIB, GENPORT_IMAGE, LIMTAB_DAT})
            files << QString::fromLocal8Bit(path);
        program_.Prepare(files);
        if (QTest::currentTestFailed()) return;
        QVERIFY(QDir(dir_.path()).mkpath("log"));
        // The CSV log on, in a directory of the test's.
        QFile preferences(dir_.filePath("home/.config/corvane/corvmon.conf"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write("[log]\nenabled=true\ndirectory=" + QFile::encodeName(LogDirectory()) + "\n");
        preferences.close();
        WriteBoard("# healthy, no jitter\n");
        QMap<QString, QString> env{{"CORVANE_BOARD", dir_.filePath("board.profile")}};
        env.insert(environment);
        program_.Start(env);
    }

    QString LogDirectory() const { return dir_.filePath("log"); }

    // The lines of the CSV log's files so far.
    QStringList LogLines() const {
        QStringList lines;
        for (const QFileInfo &file : QDir(LogDirectory()).entryInfoList({"corvmon-*.csv"}, QDir::Files)) {
            QFile in(file.filePath());
            if (in.open(QIODevice::ReadOnly)) lines += QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return lines;
    }

    int Reports() const { return program_.Reports(); }
    Dump WaitForDump(int after, const std::function<bool(const Dump &)> &ready = {}) {
        return program_.WaitForDump(after, ready);
    }
    void SaveShots(const QString &label) const {
        program_.SaveShots("corvmon-" + label, {"Monpanel", "frmTempUnit", "frmAbout", "HistoryWindow"});
    }

    // The settings file "&Save Setting" writes, by the program's own rule
    // for its directory and the configuration home it was given.
    QString SavedSettings() const {
        const std::string programDir = QFile::encodeName(dir_.path()).toStdString();
        const std::string configHome = QFile::encodeName(dir_.filePath("home/.config")).toStdString();
        return QFile::decodeName(
            corvmon::LocateSettings(corvmon::LayoutAround(programDir), configHome).saveTo.c_str());
    }

    void WriteBoard(const QByteArray &text) {
        const QString path = dir_.filePath("board.profile");
        QFile file(path + ".new");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QFile::remove(path);
        QVERIFY(QFile::rename(path + ".new", path));
    }

private:
    QTemporaryDir dir_;
    ProbedProgram program_;
};

ino_t Inode(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

class WindowEndToEnd : public QObject {
    Q_OBJECT
private:
    QTemporaryDir locales_;

private slots:
    void initTestCase() {
        QVERIFY(locales_.isValid());
        MakeCommaLocale(locales_.path());
    }

    void layoutAndNumbers_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("default") << "default" << "." << QStringList();
        QTest::newRow("scale 1.5") << "scale-1.5" << "." << QStringList({"QT_SCALE_FACTOR", "1.5"});
        QTest::newRow("comma locale") << "comma" << ","
                                      << QStringList({"LANG", "de_DE.UTF-8", "LOCPATH", locales_.path()});
    }
    void layoutAndNumbers() {
        QFETCH(QString, label);
        QFETCH(QString, point);
        QFETCH(QStringList, environment);
        QMap<QString, QString> env;
        for (int k = 0; k + 1 < environment.size(); k += 2) env[environment[k]] = environment[k + 1];
        RunningProgram program(env);
        if (QTest::currentTestFailed()) return;
        const Dump dump = program.WaitForDump(1);
        QCOMPARE(dump.windows.keys(), QStringList({"HistoryWindow", "Monpanel", "frmAbout", "frmTempUnit"}));
        program.SaveShots(label);

        // The source of the readings at the status bar's right end and in
        // the About box takes part in the layout checks.
        QCOMPARE(dump.Text("SourceText"), QString("simulated board"));
        const Widget *source = dump.Find("frmAbout", "SourceString");
        QVERIFY(source && source->visible && source->text.contains("board.profile"));
        QVERIFY(LayoutFits(dump));

        // The "0.00" and "0.0" numbers in the user's separator; the number
        // text of the settings (bounds of the temperature scale, fan
        // limits) keeps ".".
        const QRegularExpression volts("^-?[0-9]+" + QRegularExpression::escape(point) + "[0-9]{2}$");
        const QRegularExpression degrees("^-?[0-9]+" + QRegularExpression::escape(point) + "[0-9]$");
        for (const char *kind : {"Status", "LoLimit", "HiLimit", "LoBound", "HiBound"}) {
            for (int i = 0; i < 5; ++i) {
                QStringList names{QString("lblMV%1_%2").arg(kind).arg(i)};
                if (i < 2) names << QString("lblV%1_%2").arg(kind).arg(i);
                for (const QString &name : names)
                    QVERIFY2(volts.match(dump.Text(name)).hasMatch(), qPrintable(name + " " + dump.Text(name)));
            }
        }
        for (int i = 0; i < 2; ++i) {
            for (const char *kind : {"lblTStatus", "lblTLoBound", "lblTHiLimit"}) {
                const QString name = QString("%1_%2").arg(kind).arg(i);
                QVERIFY2(degrees.match(dump.Text(name)).hasMatch(), qPrintable(name + " " + dump.Text(name)));
            }
        }
        QCOMPARE(dump.Text("lblVLoLimit_0"), "1" + point + "90");
        QCOMPARE(dump.Text("lblVStatus_0"), "2" + point + "00");
        QCOMPARE(dump.Text("lblMVLoBound_3"), "-13" + point + "20");
        QCOMPARE(dump.Text("lblMVHiBound_3"), "-10" + point + "80");
        QCOMPARE(dump.Text("lblTHiBound_0"), QString(" 100"));
        QCOMPARE(dump.Text("lblFLoLimit_0"), QString(" 2976"));

        // The log: its header, then a line a tick, "." as the point (a comma
        // would add fields), the simulated board's +5 V as the panel reads it.
        const QStringList log = program.LogLines();
        QVERIFY2(log.size() >= 2, qPrintable(log.join('\n')));
        QVERIFY(log[0].startsWith("Time,CPU1 VCore (V),"));
        for (const QString &line : log.mid(1)) {
            QCOMPARE(line.split(',').size(), 12);
            QCOMPARE(line.split(',').value(4), QString("5.000"));
        }

        if (point != ",") return;
        // Ctrl+S under the comma locale: the file keeps "." as its point.
        const QString settings = program.SavedSettings();
        QVERIFY(!settings.isEmpty());
        const ino_t before = Inode(settings);
        const QString window = dump.windowIds.value("Monpanel");
        Run("xdotool", {"windowfocus", window});
        Run("xdotool", {"key", "--window", window, "ctrl+s"});
        QTRY_VERIFY_WITH_TIMEOUT(Inode(settings) != before && Inode(settings) != 0, 10000);
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("\"-12V\", 1,-13.2,-10.8,-12.6,-11.4 \r\n"));
        QVERIFY(text.contains("\"+3.3V\", 1, 2.97, 3.63, 3.14, 3.47 \r\n"));
    }

    // The processor fan stops while the window is shown: "Off" on red, its
    // warning listed, the red lamp and the recommendation in the status bar.
    void stoppedFanShowsItsWarning() {
        corvmon::SettingsModel settings;
        QVERIFY(corvmon::ReadSettings(LIMTAB_DAT, settings));
        const QString warning = QString::fromStdString(settings.WarnText[40]);
        RunningProgram program({});
        if (QTest::currentTestFailed()) return;
        const Dump healthy = program.WaitForDump(6);  // some history before the fan stops
        QCOMPARE(healthy.Text("lblFStatus_0"), QString("4500"));
        QVERIFY(healthy.Visible("WarnCmd_0"));

        program.WriteBoard("fan.cpu = 0\n");
        const Dump stopped = program.WaitForDump(1, [&](const Dump &d) {
            return d.items.value("WarningList").contains(warning);
        });
        QVERIFY2(stopped.items.value("WarningList").contains(warning),
                 qPrintable(stopped.items.value("WarningList").join(" | ")));
        QVERIFY(stopped.Text("lblFStatus_0") == "Off" || stopped.Text("lblFStatus_0") == "Low");
        QVERIFY(stopped.Visible("WarnCmd_1"));
        QVERIFY(!stopped.Visible("WarnCmd_0"));
        QCOMPARE(stopped.Text("MessageBarText"), QString(corvmon::kWarningStatusText));
        // A few ticks more, so the History window's picture shows the fan's
        // line end and its warning period shaded.
        const Dump later = program.WaitForDump(program.Reports() + 3);
        QVERIFY(later.windows.contains("HistoryWindow"));
        program.SaveShots("warning");
        QVERIFY(LayoutFits(later));
    }
};

QTEST_GUILESS_MAIN(WindowEndToEnd)
#include "window_e2e.moc"
