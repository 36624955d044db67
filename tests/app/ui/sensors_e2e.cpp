// The Sensors window end to end on the fixture trees of present-day
// machines (tests/kernel/trees: an Intel desktop, an AMD desktop, a
// laptop), read by the real libsensors in a private mount namespace, in a
// real X server with a tray host and a private session bus (run_in_xvfb.sh
// with RUN_IN_XVFB_SESSION_BUS=1), with dunst as the notification daemon
// and dbus-monitor recording the calls to it. The program's present-day
// side (SensorMonitor) runs in-process over the interface library whose
// power control records instead of powering off.
//
// - Every sensor `sensors -j` shows is a line of the window, with the
//   value `sensors` prints (an impossible one is a fault, no value).
// - A rename (F2), a hide (Ctrl+D), a limit and a hold time (the
//   per-sensor dialog, Ctrl+E) survive a restart and a renumbering of
//   hwmonN; a bad limit is refused in the dialog, empty and huge names with
//   a message.
// - A fan that stops gives one notification, the warning icon and tip and
//   the alarm command with CORVANE_SENSOR; a sensor over its limit for less
//   than its hold time gives none.
// - The History window plots a chosen GPU temperature, and several units
//   on axes of their own.
// - The shutdown rule on a picked sensor runs its countdown and asks the
//   recording power control to power off, once, with the sensor
//   interface library's chain never opened.
// - The CSV log, switched on in the Preferences window's Log page, writes
//   what corvsense --csv prints on the same tree, and goes on in a file of
//   its own once a sensor is hidden.
// Pictures of each tree's window, the dialog and the History window in the
// build directory (corvmon-sensors-*.png).
#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTreeView>
#include <QValueAxis>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <set>

#include "alarm_recorder.h"
#include "bus_messages.h"
#include "core/alert_preferences.h"
#include "core/sensor_presentation.h"
#include "fixture_sysfs.h"
#include "kernel_source.h"
#include "panel_fixture.h"
#include "ui/alert_controller.h"
#include "ui/pictures.h"
#include "ui/preferences_dialog.h"
#include "ui/preferences_file.h"
#include "ui/sensor_history_window.h"
#include "ui/sensor_hub.h"
#include "ui/sensor_limits_dialog.h"
#include "ui/sensor_monitor.h"
#include "ui/sensors_model.h"
#include "ui/sensors_window.h"
#include "ui/tray_icon.h"

using namespace paneltest;
using corvmon::ui::SensorMonitor;
using corvmon::ui::SensorsModel;
using corvane::sensors::Sensor;

namespace {

namespace fs = std::filesystem;

QString ConfigOf(const QString &tree) {
    const fs::path conf = kerneltest::TreeDirectory(tree.toStdString()) / "sensors3.conf";
    return fs::exists(conf) ? QString::fromStdString(conf.string()) : QString();
}

QJsonObject SensorsJson(const QString &config) {
    QProcess sensors;
    sensors.start("sensors", {"-c", config.isEmpty() ? QString("/dev/null") : config, "-j"});
    sensors.waitForFinished(10000);
    return QJsonDocument::fromJson(sensors.readAllStandardOutput()).object();
}

QImage Picture(const QIcon &icon) { return icon.pixmap(22).toImage(); }

// The chip directories of the trees' sensors used below.
const char *const kNct = "/sys/devices/platform/nct6775.656/hwmon/hwmon2";
const char *const kCoretemp = "/sys/devices/platform/coretemp.0/hwmon/hwmon1";
const std::string kFan1 = "platform_nct6775_656/fan1";
const std::string kCore0 = "platform_coretemp_0/temp2";
const std::string kPackage = "platform_coretemp_0/temp1";
const std::string kIntrusion = "platform_nct6775_656/intrusion0";

}  // namespace

class SensorsEndToEnd : public QObject {
    Q_OBJECT
private:
    QTemporaryDir work_;
    QString config_;
    NotificationDaemon daemon_;

    struct Started {
        std::unique_ptr<corvmon::DynamicSensorLibrary> library;
        std::unique_ptr<ProgramDir> dir;
        std::unique_ptr<corvmon::ProgramContext> program;
        std::unique_ptr<SensorMonitor> monitor;
        int ended = 0;
        corvmon::ui::SensorsWindow &window() { return monitor->window(); }
        corvmon::ui::SensorHub &hub() { return monitor->hub(); }
    };

    // The present-day program on the tree installed now, as start-up makes it.
    void Start(Started &s, const QString &tree) {
        s.library = std::make_unique<corvmon::DynamicSensorLibrary>(RECORDING_SENSGATE);
        s.dir = std::make_unique<ProgramDir>();
        s.program = std::make_unique<corvmon::ProgramContext>(*s.library, s.dir->dir());
        s.program->configHome = config_.toStdString();
        s.program->mode = corvmon::MonitorMode::Sensors;
        QVERIFY(corvmon::InitTables(*s.program));
        auto source = corvane::sensors::KernelSource::Open({.configFile = ConfigOf(tree).toStdString()});
        QVERIFY2(source, source ? "" : source.error().c_str());
        s.monitor = std::make_unique<SensorMonitor>(*s.program, std::move(*source), corvmon::ui::Monpanel::TrayMode::Tray);
        s.monitor->SetEndProgram([&s] { ++s.ended; });
        s.monitor->Start();
        QVERIFY(s.monitor->tray().hasIcon());
        QVERIFY(QTest::qWaitForWindowExposed(&s.window()));
        QApplication::setActiveWindow(&s.window());
    }
    void Stop(Started &s) {
        s.monitor.reset();
        s.program.reset();
    }

    void WritePreferences(const corvmon::AlertPreferences &preferences, bool windowShown = true) {
        corvmon::PreferenceValues values;
        corvmon::WriteAlertPreferences(preferences, values);
        values.Set("sensors/windowShown", windowShown ? "true" : "false");
        QString error;
        QFile::remove(config_ + "/corvane/corvmon.conf");
        QVERIFY2(corvmon::ui::SavePreferences(config_ + "/corvane/corvmon.conf", values, &error), qPrintable(error));
    }
    void WriteSensorsConf(const QByteArray &text) {
        QFile file(config_ + "/corvane/sensors.conf");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QList<BusMessage> BusCalls(const char *member) { return daemon_.Calls(member); }
    static void Shot(QWidget *window, const QString &name) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);
        const QString path = QStringLiteral(CORVMON_SHOT_DIR "/corvmon-sensors-") + name + ".png";
        QFile::remove(path);
        QVERIFY(window->grab().save(path));
    }
    // The line of a sensor in the window, its column as shown.
    static QString Shown(Started &s, const std::string &key, int column) {
        const QModelIndex line = s.window().model().IndexOf(key, column);
        return line.isValid() ? line.data().toString() : QStringLiteral("<no line for %1>").arg(QString::fromStdString(key));
    }
    // The recording power control of the interface library (loaded here
    // first: the program loads it only when it powers off).
    template <typename Fn>
    Fn Recorder(const char *name) {
        static void *handle = dlopen(RECORDING_SENSGATE, RTLD_NOW);
        return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
    }

private slots:
    void initTestCase() {
        for (const char *tool : {"dunst", "dbus-monitor", "sensors"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run by run_in_xvfb.sh with a session bus");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        config_ = work_.filePath("config");
        QVERIFY(QDir().mkpath(config_ + "/corvane"));
        daemon_.Start(work_.filePath("dunstrc"));
    }

    void cleanupTestCase() { daemon_.Stop(); }

    void init() {
        QFile::remove(config_ + "/corvane/sensors.conf");
        QFile::remove(config_ + "/corvane/corvmon.conf");
    }

    void everySensorIsALine_data() {
        QTest::addColumn<QString>("tree");
        QTest::newRow("desktop") << "desktop";
        QTest::newRow("amd-desktop") << "amd-desktop";
        QTest::newRow("laptop") << "laptop";
    }
    void everySensorIsALine() {
        QFETCH(QString, tree);
        kerneltest::InstallTree(tree.toStdString());
        WritePreferences({});
        Started s;
        Start(s, tree);
        if (QTest::currentTestFailed()) return;
        const QJsonObject json = SensorsJson(ConfigOf(tree));
        QVERIFY(!json.isEmpty());
        std::set<std::string> shown;
        for (auto chip = json.begin(); chip != json.end(); ++chip) {
            const corvane::sensors::Chip *found = nullptr;
            for (const auto &c : s.hub().set().chips())
                if (QString::fromStdString(c.info.name) == chip.key()) found = &c;
            QVERIFY2(found, qPrintable("no chip " + chip.key()));
            const QJsonObject features = chip.value().toObject();
            for (auto feature = features.begin(); feature != features.end(); ++feature) {
                if (!feature.value().isObject()) continue;  // the adapter
                // One line per feature, named by the feature of its
                // subfeatures ("temp1_input", "power1_average").
                const QJsonObject sub = feature.value().toObject();
                if (sub.isEmpty()) continue;
                const QString name = sub.begin().key().left(sub.begin().key().indexOf('_'));
                // A chip's switch ("beep_enable") or its VID is no sensor.
                if (!corvane::sensors::KindOfFeature(name.toStdString())) continue;
                const std::string key = found->info.key + "/" + name.toStdString();
                const Sensor *sensor = s.hub().set().Find(key);
                QVERIFY2(sensor, key.c_str());
                QVERIFY2(s.window().model().IndexOf(key).isValid(), key.c_str());
                QCOMPARE(Shown(s, key, SensorsModel::kName), feature.key());
                QJsonValue value(QJsonValue::Undefined);
                for (const char *reading : {"_input", "_average", "_alarm"})
                    if (value.isUndefined()) value = sub.value(name + reading);
                QVERIFY2(!value.isUndefined(), key.c_str());
                const double v = value.toDouble();
                if (corvane::sensors::IsPossible(sensor->kind, v)) {
                    QCOMPARE(Shown(s, key, SensorsModel::kValue),
                             QString::fromStdString(corvmon::SensorValueText(sensor->kind, v, corvmon::TemperatureUnit::Celsius,
                                                                            s.hub().DecimalPoint())));
                } else {
                    QCOMPARE(Shown(s, key, SensorsModel::kState), QString("fault"));
                }
                shown.insert(key);
            }
        }
        // A line more than `sensors` shows is a sensor it cannot read (it
        // leaves those out), and every line is in a group whose heading
        // names its chip.
        for (const Sensor &sensor : s.hub().sensors())
            if (!shown.count(sensor.key)) QVERIFY2(sensor.state == corvane::sensors::State::Fault, sensor.key.c_str());
        QVERIFY(s.window().model().Lines() == static_cast<int>(s.hub().sensors().size()));
        for (int g = 0; g < s.window().model().rowCount(); ++g) {
            const QModelIndex group = s.window().model().index(g, 0);
            QVERIFY(!group.data().toString().isEmpty());
            QVERIFY(!group.data().toString().contains("-isa-"));
        }
        Shot(&s.window(), tree);
        Stop(s);
    }

    // Each setting made as a user makes it, then a restart on a renumbered
    // tree.
    void settingsSurviveRestartAndRenumbering() {
        kerneltest::InstallTree("desktop");
        WritePreferences({});
        {
            Started s;
            Start(s, "desktop");
            if (QTest::currentTestFailed()) return;
            auto &w = s.window();
            // Rename in place: F2, the new name, Enter.
            w.SelectSensor(kFan1);
            QTest::keyClick(w.tree(), Qt::Key_F2);
            QLineEdit *editor = nullptr;
            QTRY_VERIFY((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) != nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, "CPU fan");
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(Shown(s, kFan1, SensorsModel::kName), QString("CPU fan"));
            // An empty name is refused, 10 KB are cut, each with a message.
            const QModelIndex name = w.model().IndexOf(kFan1);
            QVERIFY(!w.model().setData(name, "   "));
            QVERIFY(w.statusBar()->currentMessage().contains("cannot be empty"));
            QCOMPARE(Shown(s, kFan1, SensorsModel::kName), QString("CPU fan"));
            QVERIFY(w.model().setData(w.model().IndexOf("platform_nct6775_656/fan2"), QString(10240, 'x')));
            QVERIFY(w.statusBar()->currentMessage().contains("10240"));
            QCOMPARE(Shown(s, "platform_nct6775_656/fan2", SensorsModel::kName).size(), 128);

            // Hide with Ctrl+D: the line moves to the Hidden group.
            w.SelectSensor("0000:00:01_2_0000:01:00_0/temp3");
            QTest::keyClick(w.tree(), Qt::Key_D, Qt::ControlModifier);
            const QModelIndex hidden = w.model().IndexOf("0000:00:01_2_0000:01:00_0/temp3");
            QVERIFY(hidden.isValid());
            QCOMPARE(hidden.parent().data().toString(), QString("Hidden"));
            QCOMPARE(w.CurrentKey(), std::string("0000:00:01_2_0000:01:00_0/temp3"));

            // The dialog: a limit beyond what the sensor reads is refused;
            // then a limit and a hold time are taken.
            w.SelectSensor(kCore0);
            QTest::keyClick(w.tree(), Qt::Key_E, Qt::ControlModifier);
            corvmon::ui::SensorLimitsDialog *dialog = w.limitsDialog();
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            Shot(dialog, "limits-dialog");
            auto *high = dialog->findChild<QLineEdit *>("txtHigh");
            auto *hold = dialog->findChild<QLineEdit *>("txtHold");
            QVERIFY(high && hold);
            QCOMPARE(high->placeholderText(), QString("80.0"));
            QCOMPARE(dialog->findChild<QLabel *>("txtHighKernel")->text(), QString("80.0 \u00B0C"));
            high->setText("250");
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->findChild<QLabel *>("lblProblem")->text().contains("outside what a temperature sensor can read"));
            high->setText("72.5");
            hold->setText("8");
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            QTRY_VERIFY(!w.limitsDialog());
            QCOMPARE(Shown(s, kCore0, SensorsModel::kLimits), QString("\u2264 72.5 \u00B0C"));
            Stop(s);
        }

        // Every hwmonN numbered anew, then the program again.
        kerneltest::Renumber({{0, 13}, {1, 10}, {2, 14}, {3, 12}, {4, 11}});
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        QVERIFY(s.hub().set().FindChip("platform_coretemp_0")->info.directory.ends_with("hwmon10"));
        QCOMPARE(Shown(s, kFan1, SensorsModel::kName), QString("CPU fan"));
        QCOMPARE(s.window().model().IndexOf("0000:00:01_2_0000:01:00_0/temp3").parent().data().toString(), QString("Hidden"));
        const Sensor *core0 = s.hub().set().Find(kCore0);
        QVERIFY(core0);
        QCOMPARE(core0->user.high, std::optional<double>(72.5));
        QCOMPARE(core0->user.holdSeconds, std::optional<double>(8));
        QCOMPARE(core0->thresholds.holdMs, std::int64_t{8000});
        QCOMPARE(Shown(s, kCore0, SensorsModel::kLimits), QString("\u2264 72.5 \u00B0C"));
        Stop(s);
        kerneltest::Renumber({{13, 0}, {10, 1}, {14, 2}, {12, 3}, {11, 4}});
    }

    void stoppedFanNotifiesOnce() {
        kerneltest::InstallTree("desktop");
        WriteSensorsConf("[" + QByteArray(kFan1.c_str()) + "]\nname = CPU fan\nlow = 300\n");
        AlarmRecorder recorder(true);
        corvmon::AlertPreferences preferences;
        preferences.alarmCommand = '"' + recorder.script().toStdString() + '"';
        preferences.alarmOnClear = true;
        WritePreferences(preferences);
        const qsizetype before = BusCalls("Notify").size();
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        QSystemTrayIcon &icon = *s.monitor->tray().icon();
        QCOMPARE(icon.toolTip(), QString("Zenthor"));
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WindowIcon()));

        kerneltest::WriteAttribute(std::string(kNct) + "/fan1_input", "0");
        QTRY_VERIFY_WITH_TIMEOUT(s.hub().warnings().Listed(kFan1), 5000);
        const QString text("CPU fan (nct6798 \u2014 mainboard) has stopped");
        QCOMPARE(icon.toolTip(), QString("Zenthor \u2014 1 warning: ") + text);
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WarningIcon()));
        QCOMPARE(s.window().warningList()->count(), 1);
        QCOMPARE(s.window().warningList()->item(0)->text(), text);
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("Notify").size(), before + 1, 10000);
        QCOMPARE(BusCalls("Notify").last().First("string", 2), '"' + text + '"');
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Lines().size(), 1, 10000);
        QCOMPARE(recorder.Lines().first(), QString(" ") + QString::fromStdString(kFan1) + "|" + text + "|0|300|rpm|raised");
        QTest::qWait(2500);  // more readings of the stopped fan
        QCOMPARE(BusCalls("Notify").size(), before + 1);
        Shot(&s.window(), "desktop-fan-stopped");

        kerneltest::WriteAttribute(std::string(kNct) + "/fan1_input", "1100");
        QTRY_VERIFY_WITH_TIMEOUT(!s.hub().warnings().Listed(kFan1), 5000);
        QCOMPARE(icon.toolTip(), QString("Zenthor"));
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("CloseNotification").size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Lines().size(), 2, 10000);
        QVERIFY(recorder.Lines().at(1).endsWith("|1100|300|rpm|cleared"));
        QCOMPARE(BusCalls("Notify").size(), before + 1);
        Stop(s);
        daemon_.Forget();
    }

    // The tree's chassis latch reads 1, as very many real boards do (a
    // power loss sets it, and it stays set with no case switch wired):
    // latched at the start, shown as such, and no warning, lamp,
    // notification, alarm command or shutdown count; said once with how to
    // clear it. Cleared, then set while watched: that opening warns at
    // once, and clearing it ends the warning.
    void aLatchSetBeforeTheStartIsNoWarningAnOpeningIs() {
        kerneltest::InstallTree("desktop");
        AlarmRecorder recorder(true);
        corvmon::AlertPreferences preferences;
        preferences.alarmCommand = '"' + recorder.script().toStdString() + '"';
        preferences.shutdown = true;
        preferences.shutdownSensors = {kIntrusion};
        preferences.shutdownDelaySeconds = corvmon::kShutdownDelayMin;
        preferences.countdownSeconds = corvmon::kCountdownMin;
        WritePreferences(preferences);
        daemon_.Forget();
        const qsizetype before = BusCalls("Notify").size();
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        QSystemTrayIcon &icon = *s.monitor->tray().icon();
        const auto countdown = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmShutdown" && w->isVisible()) return true;
            return false;
        };
        const auto quiet = [&] {
            QCOMPARE(s.hub().set().Find(kIntrusion)->state, corvane::sensors::State::Latched);
            QCOMPARE(Shown(s, kIntrusion, SensorsModel::kState), QString("latched before start"));
            QCOMPARE(Shown(s, kIntrusion, SensorsModel::kValue), QString("opened"));
            QCOMPARE(s.window().warningList()->count(), 0);
            QVERIFY(!s.monitor->alerts().warningShown());
            QCOMPARE(icon.toolTip(), QString("Zenthor"));
            QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WindowIcon()));
            QCOMPARE(BusCalls("Notify").size(), before);
            QCOMPARE(recorder.Lines().size(), 0);
            QVERIFY(!countdown());
        };
        quiet();
        if (QTest::currentTestFailed()) return;
        const QString said = s.window().findChild<QLabel *>("SensorMessage")->toolTip();
        QVERIFY2(said.contains(QString::fromStdString(kIntrusion) + ": the chassis-intrusion latch was already set"),
                 qPrintable(said));
        const QString file = QString::fromStdString(s.hub().set().FindChip("platform_nct6775_656")->info.directory) +
                             "/intrusion0_alarm";
        QVERIFY2(said.contains("clear it as root: echo 0 > " + file), qPrintable(said));
        QVERIFY(s.window().model().IndexOf(kIntrusion, SensorsModel::kState).data(Qt::ToolTipRole).toString().startsWith(
            "latched: "));
        // Longer than the shutdown's delay, reading on.
        QTest::qWait((corvmon::kShutdownDelayMin + 1) * 1000);
        quiet();
        if (QTest::currentTestFailed()) return;
        // The latch's line in sight, not selected: its mark as it shows.
        s.window().SelectSensor(kIntrusion);
        s.window().tree()->clearSelection();
        Shot(&s.window(), "desktop-latched");

        kerneltest::WriteAttribute(std::string(kNct) + "/intrusion0_alarm", "0");
        QTRY_COMPARE_WITH_TIMEOUT(Shown(s, kIntrusion, SensorsModel::kState), QString("normal"), 5000);
        QCOMPARE(BusCalls("Notify").size(), before);
        kerneltest::WriteAttribute(std::string(kNct) + "/intrusion0_alarm", "1");
        QTRY_VERIFY_WITH_TIMEOUT(s.hub().warnings().Listed(kIntrusion), 5000);
        const QString text("The chassis was opened (nct6798 \u2014 mainboard)");
        QCOMPARE(Shown(s, kIntrusion, SensorsModel::kState), QString("warning"));
        QCOMPARE(s.window().warningList()->item(0)->text(), text);
        QCOMPARE(icon.toolTip(), QString("Zenthor \u2014 1 warning: ") + text);
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WarningIcon()));
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("Notify").size(), before + 1, 10000);
        QCOMPARE(BusCalls("Notify").last().First("string", 2), '"' + text + '"');
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Lines().size(), 1, 10000);
        QCOMPARE(recorder.Lines().first(), QString(" ") + QString::fromStdString(kIntrusion) + "|" + text + "|1|0||raised");

        kerneltest::WriteAttribute(std::string(kNct) + "/intrusion0_alarm", "0");
        QTRY_VERIFY_WITH_TIMEOUT(!s.hub().warnings().Listed(kIntrusion), 5000);
        QCOMPARE(icon.toolTip(), QString("Zenthor"));
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("CloseNotification").size(), 1, 10000);
        QVERIFY(!countdown());
        Stop(s);
        daemon_.Forget();
    }

    void overItsLimitForLessThanItsHoldTimeGivesNone() {
        kerneltest::InstallTree("desktop");
        kerneltest::WriteAttribute(std::string(kNct) + "/intrusion0_alarm", "0");
        WriteSensorsConf("[" + QByteArray(kCore0.c_str()) + "]\nhigh = 50\nhold = 4\n");
        WritePreferences({});
        daemon_.Forget();
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        const auto notified = [this] { return BusCalls("Notify").size(); };
        QCOMPARE(notified(), 0);
        // Two seconds over the limit, then back: never a warning.
        kerneltest::WriteAttribute(std::string(kCoretemp) + "/temp2_input", "61000");
        QTest::qWait(2200);
        kerneltest::WriteAttribute(std::string(kCoretemp) + "/temp2_input", "45000");
        QTest::qWait(2500);
        QVERIFY(!s.hub().warnings().Listed(kCore0));
        QVERIFY(!s.monitor->alerts().warningShown());
        QCOMPARE(notified(), 0);
        // Over it for longer than the hold time: the warning and one
        // notification.
        kerneltest::WriteAttribute(std::string(kCoretemp) + "/temp2_input", "61000");
        QTest::qWait(2500);
        QVERIFY(!s.hub().warnings().Listed(kCore0));
        QTRY_VERIFY_WITH_TIMEOUT(s.hub().warnings().Listed(kCore0), 5000);
        QVERIFY(s.monitor->alerts().warningShown());
        QTRY_COMPARE_WITH_TIMEOUT(notified(), 1, 5000);
        Stop(s);
    }

    void historyPlotsAGpuTemperature() {
        kerneltest::InstallTree("amd-desktop");
        WritePreferences({});
        Started s;
        Start(s, "amd-desktop");
        if (QTest::currentTestFailed()) return;
        const std::string edge = "0000:0b:00_0_0000:0c:00_0/temp1";
        const Sensor *gpu = s.hub().set().Find(edge);
        QVERIFY2(gpu, "the GPU's edge temperature");
        for (int k = 0; k < 4; ++k) s.hub().ReadNow();
        // From the line, as a user does: Ctrl+H on the GPU's edge.
        s.window().SelectSensor(edge);
        QTest::keyClick(s.window().tree(), Qt::Key_H, Qt::ControlModifier);
        corvmon::ui::SensorHistoryWindow *h = s.monitor->historyWindow();
        QVERIFY(h);
        QVERIFY(QTest::qWaitForWindowExposed(h));
        QCOMPARE(h->Chosen(), std::vector<std::string>{edge});
        QChart *chart = h->ChartOf(edge);
        QVERIFY(chart);
        QCOMPARE(chart->title(), QString("Temperatures (\u00B0C)"));
        QVERIFY2(h->PointsOf(edge) >= 5, qPrintable(QString::number(h->PointsOf(edge))));
        auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
        QVERIFY(axis->min() <= 44.0 && axis->max() >= 44.0 && axis->max() - axis->min() <= 20);

        // Several units: the GPU's voltage, fan and power, each on an axis
        // of its own; a 0.825 V core and a disk's temperature apart from a
        // 3.3 V rail.
        std::vector<std::string> keys{edge};
        for (const Sensor &sensor : s.hub().sensors())
            if (sensor.chipKey == gpu->chipKey && sensor.key != edge && sensor.value) keys.push_back(sensor.key);
        keys.push_back("platform_it87_2624/in9");
        h->Choose(keys);
        QVERIFY(h->Charts().size() >= 5);
        QVERIFY(h->ChartOf("platform_it87_2624/in9") != h->ChartOf(gpu->chipKey + "/in0"));
        QTest::keyClick(h, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!s.monitor->historyWindow());
        s.monitor->ShowHistory(keys);
        h = s.monitor->historyWindow();
        QVERIFY(h->height() <= 768 && h->width() <= 1366);
        Shot(h, "history");
        QTest::keyClick(h, Qt::Key_Escape);
        QTRY_VERIFY(!s.monitor->historyWindow());
        Stop(s);
    }

    void shutdownOnAPickedSensorThroughTheRecordingPowerControl() {
        kerneltest::InstallTree("desktop");
        kerneltest::WriteAttribute(std::string(kNct) + "/intrusion0_alarm", "0");
        WriteSensorsConf("[" + QByteArray(kPackage.c_str()) + "]\nhigh = 70\nhold = 0\n");
        corvmon::AlertPreferences preferences;
        preferences.notifications = false;
        preferences.shutdown = true;
        preferences.shutdownSensors = {kPackage};
        preferences.shutdownDelaySeconds = corvmon::kShutdownDelayMin;
        preferences.countdownSeconds = corvmon::kCountdownMin;
        WritePreferences(preferences);
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        const auto requests = Recorder<int (*)()>("CorvaneTestPowerOffRequests");
        const auto bound = Recorder<int (*)()>("CorvaneTestModuleBoundAtPowerOff");
        QVERIFY(requests && bound);
        const int before = requests();
        const auto countdown = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmShutdown" && w->isVisible()) return w;
            return static_cast<QWidget *>(nullptr);
        };
        kerneltest::WriteAttribute(std::string(kCoretemp) + "/temp1_input", "90000");
        QTRY_VERIFY_WITH_TIMEOUT(s.hub().warnings().Listed(kPackage), 5000);
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(countdown(), 10000);
        QVERIFY2(since.elapsed() >= 3900, qPrintable(QString::number(since.elapsed())));
        QVERIFY(QTest::qWaitForWindowExposed(countdown()));
        Shot(countdown(), "countdown");
        QCOMPARE(requests(), before);
        QTRY_COMPARE_WITH_TIMEOUT(requests(), before + 1, 10000);
        // The chain was never opened: no chip module was loaded.
        QCOMPARE(bound(), 0);
        QTest::qWait(2000);
        QCOMPARE(requests(), before + 1);
        Stop(s);
    }

    // The log as a user switches it on, on a present-day machine: the Log
    // page of the Preferences window. Its header and values are what
    // corvsense --csv prints on the same tree (one formatter); hiding a
    // sensor goes on in the day's next file, under its own header.
    void logWritesWhatCorvsensePrints() {
        kerneltest::InstallTree("desktop");
        WritePreferences({});
        const QString logDir = work_.filePath("log");
        QVERIFY(QDir().mkpath(logDir));
        Started s;
        Start(s, "desktop");
        if (QTest::currentTestFailed()) return;
        QVERIFY(!s.monitor->csvLog());
        s.monitor->ShowPreferences();
        corvmon::ui::PreferencesDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<corvmon::ui::PreferencesDialog *>(w); d && d->isVisible()) dialog = d;
        QVERIFY(dialog);
        QTabWidget *pages = dialog->pages();
        QCOMPARE(pages->tabText(pages->count() - 1), QString("Log"));
        pages->setCurrentIndex(pages->count() - 1);
        dialog->findChild<QCheckBox *>("LogEnabled")->setChecked(true);
        dialog->findChild<QLineEdit *>("LogDirectory")->setText(logDir);
        Shot(dialog, "preferences-log");
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(s.monitor->csvLog());
        QCOMPARE(QString::fromStdString(s.monitor->csvLog()->Directory()), logDir);

        s.hub().ReadNow();
        s.hub().ReadNow();
        const QString first = QString::fromStdString(s.monitor->csvLog()->FilePath());
        QVERIFY2(first.startsWith(logDir + "/corvmon-") && !first.endsWith("-2.csv"), qPrintable(first));
        QProcess corvsense;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config_);
        corvsense.setProcessEnvironment(environment);
        const QString conf = ConfigOf("desktop");
        corvsense.start(CORVSENSE_BIN, {"--csv", "--sensors-config", conf.isEmpty() ? QString("/dev/null") : conf});
        QVERIFY(corvsense.waitForFinished(10000));
        const QStringList printed = QString::fromUtf8(corvsense.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 2);
        QFile file(first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList logged = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(logged.size(), 3);
        QCOMPARE(logged[0], printed[0]);
        const QString fan1 = QString::fromStdString(kFan1);
        QVERIFY(logged[0].split(',').contains(fan1));
        // The same values after the time (the tree holds still).
        const auto values = [](const QString &line) { return line.mid(line.indexOf(',')); };
        QCOMPARE(values(logged[1]), values(printed[1]));
        QCOMPARE(values(logged[2]), values(printed[1]));

        QApplication::setActiveWindow(&s.window());
        s.window().SelectSensor(kFan1);
        QTest::keyClick(s.window().tree(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(s.window().model().IndexOf(kFan1).parent().data().toString(), QString("Hidden"));
        s.hub().ReadNow();
        const QString second = QString::fromStdString(s.monitor->csvLog()->FilePath());
        QCOMPARE(second, first.left(first.size() - 4) + "-2.csv");
        QFile hidden(second);
        QVERIFY(hidden.open(QIODevice::ReadOnly));
        const QStringList without = QString::fromUtf8(hidden.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(without.size(), 2);
        QVERIFY(!without[0].split(',').contains(fan1));
        QCOMPARE(without[0].count(',') + 1, logged[0].count(','));
        QCOMPARE(without[1].count(','), without[0].count(','));
        Stop(s);
    }

    // A sensors.conf edited by hand with garbage: said, read as far as it
    // is valid, the window opens.
    void garbageSettingsFileIsReported() {
        kerneltest::InstallTree("laptop");
        WriteSensorsConf("[platform_coretemp_0/temp1]\nname = Package\nhigh = lots\n\x01\x02 garbage\n"
                         "[not a key]\nlow = 3\n");
        WritePreferences({});
        Started s;
        Start(s, "laptop");
        if (QTest::currentTestFailed()) return;
        QVERIFY(s.window().isVisible());
        QCOMPARE(Shown(s, kPackage, SensorsModel::kName), QString("Package"));
        const QString said = s.window().findChild<QLabel *>("SensorMessage")->toolTip();
        QVERIFY2(said.contains("sensors.conf:3: high = lots"), qPrintable(said));
        QVERIFY2(said.contains("sensors.conf:5"), qPrintable(said));
        Stop(s);
    }
};

int main(int argc, char **argv) {
    // Before Qt starts any thread: the mount namespace is the process's own.
    const std::string problem = kerneltest::EnterFixtureSysfs();
    if (!problem.empty()) {
        std::fprintf(stderr, "sensors end-to-end test skipped: %s\n", problem.c_str());
        return 77;
    }
    qunsetenv("CORVANE_BOARD");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SensorsEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "sensors_e2e.moc"
