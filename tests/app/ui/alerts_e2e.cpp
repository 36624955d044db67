// End to end in a real X server with a notification area and a private
// session bus (run_in_xvfb.sh with RUN_IN_XVFB_SESSION_BUS=1), with dunst,
// a real notification daemon, and dbus-monitor recording the calls to it.
// The program starts through the real start-up sequence on the simulated
// board, over the interface library whose power control records instead of
// powering off (recording_power.cpp), with the user's preferences file.
//
// A board whose processor fan stops: the warning icon, the tip, exactly one
// notification (urgency critical) and the alarm command with the warning in
// its environment; the fan back: the notification closed, the normal icon,
// the alarm command told of the clear. Pictures of the tray in the build
// directory (corvmon-alerts-*.png).
//
// A lasting warning: the countdown window after the delay, Cancel, and once
// more lasting, the power-off asked for once through the seam after the
// device was closed.
#include <dlfcn.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include "core/alert_preferences.h"
#include "core/startup.h"
#include "alarm_recorder.h"
#include "bus_messages.h"
#include "panel_fixture.h"
#include "startup_host.h"
#include "ui/alert_controller.h"
#include "ui/monpanel.h"
#include "ui/pictures.h"
#include "ui/preferences_file.h"
#include "ui/tray_icon.h"

using corvmon::ui::Monpanel;
using namespace paneltest;

namespace {

QImage Picture(const QIcon &icon) { return icon.pixmap(22).toImage(); }

}  // namespace

class AlertsEndToEnd : public QObject {
    Q_OBJECT
private:
    QTemporaryDir work_;
    QString profile_, libraryDir_, config_;
    NotificationDaemon daemon_;

    void WriteBoard(const QByteArray &text) { ReplaceBoard(profile_, text); }
    void WritePreferences(const corvmon::AlertPreferences &preferences) {
        corvmon::PreferenceValues values;
        corvmon::WriteAlertPreferences(preferences, values);
        QString error;
        QFile::remove(config_ + "/corvane/corvmon.conf");
        QVERIFY2(corvmon::ui::SavePreferences(config_ + "/corvane/corvmon.conf", values, &error), qPrintable(error));
    }
    QList<BusMessage> BusCalls(const char *member) { return daemon_.Calls(member); }
    void Screenshot(const QString &name) {
        const QString path = QStringLiteral(CORVMON_SHOT_DIR) + "/corvmon-alerts-" + name + ".png";
        Run("import", {"-window", "root", path});
        QImage shot(path);
        QVERIFY2(!shot.isNull(), qPrintable(path));
        // The tray's corner at the bottom right, six times as large.
        const QRect tray(shot.width() - 64, shot.height() - 32, 64, 32);
        QVERIFY(shot.copy(tray).scaled(tray.size() * 6).save(
            QStringLiteral(CORVMON_SHOT_DIR) + "/corvmon-alerts-" + name + "-tray.png"));
    }
    // The recording power control of the loaded interface library.
    template <typename Fn>
    Fn Recorder(const char *name) {
        void *handle = dlopen(QFile::encodeName(libraryDir_ + "/libsensgate.so").constData(), RTLD_NOW | RTLD_NOLOAD);
        Fn fn = handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
        if (handle) dlclose(handle);
        return fn;
    }

    struct Started {
        std::unique_ptr<corvmon::DynamicSensorLibrary> library;
        std::unique_ptr<corvmon::ProgramContext> program;
        std::unique_ptr<corvmon::SingleInstanceLock> lock;
        StartupWindowHost host;
        int ended = 0;
    };
    void Start(Started &s, ProgramDir &dir) {
        s.library = std::make_unique<corvmon::DynamicSensorLibrary>((libraryDir_ + "/libsensgate.so").toStdString());
        s.program = std::make_unique<corvmon::ProgramContext>(*s.library, dir.dir());
        s.program->configHome = config_.toStdString();
        s.lock = std::make_unique<corvmon::SingleInstanceLock>(work_.path().toStdString());
        const corvmon::StartupOutcome outcome = corvmon::RunStartup(*s.program, s.host, *s.lock, {});
        QCOMPARE(int(outcome.kind), int(corvmon::StartupOutcome::Run));
        QVERIFY(s.host.messages.isEmpty());
        s.host.panel->SetEndProgram([&s] { ++s.ended; });
        QVERIFY(s.host.panel->tray().hasIcon());
        QVERIFY(s.host.panel->tray().icon()->isVisible());
    }
    void Exit(Started &s) {
        s.host.panel->findChild<QAction *>("IconMenuExit")->trigger();
        QCOMPARE(s.ended, 1);
    }

private slots:
    void initTestCase() {
        for (const char *tool : {"dunst", "dbus-monitor", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run by run_in_xvfb.sh with a session bus");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        // The libraries together in one directory, as installed.
        libraryDir_ = work_.filePath("lib");
        QVERIFY(QDir().mkpath(libraryDir_));
        for (const char *file : {RECORDING_SENSGATE, CHIPMOD_LIB, GENPORT_IMAGE})
            QVERIFY2(QFile::copy(file, libraryDir_ + "/" + QFileInfo(file).fileName()), file);
        config_ = work_.filePath("config");
        profile_ = work_.filePath("board.profile");
        WriteBoard("# healthy, no jitter\n");
        qputenv("CORVANE_BOARD", profile_.toLocal8Bit());

        // The notification daemon with its defaults (an empty configuration
        // of its own, so no user's file is read), and the recorder.
        daemon_.Start(work_.filePath("dunstrc"));
    }

    void cleanupTestCase() { daemon_.Stop(); }

    void stoppedFanReachesTheDesktop() {
        AlarmRecorder recorder;
        corvmon::AlertPreferences preferences;
        preferences.alarmCommand = '"' + recorder.script().toStdString() + "\" \"two words\"";
        preferences.alarmOnClear = true;
        WritePreferences(preferences);
        const auto alarms = [&] { return recorder.Lines(); };

        ProgramDir dir;
        Started s;
        Start(s, dir);
        Monpanel &panel = *s.host.panel;
        QSystemTrayIcon &icon = *panel.tray().icon();
        QCOMPARE(icon.toolTip(), QString("Zenthor"));
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WindowIcon()));
        Screenshot("normal");

        // The fan stops: the warning icon and the tip; reloading the
        // defaults finds it not turning (a second warning of the same row).
        WriteBoard("fan.cpu = 0\n");
        QTRY_VERIFY_WITH_TIMEOUT(s.program->warnings.IsActive(40), 10000);
        QCOMPARE(icon.toolTip(), QString("Zenthor \u2014 1 warning: CPU1 fan is slower than its limit"));
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WarningIcon()));
        panel.LoadDefaultCommand();
        QVERIFY(s.program->warnings.IsActive(41));
        QCOMPARE(icon.toolTip(), QString("Zenthor \u2014 2 warnings: CPU1 fan is not turning"));
        QVERIFY(icon.isVisible());

        // Exactly one notification: the row's second warning waits for its
        // minute.
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("Notify").size(), 1, 10000);
        const BusMessage notify = BusCalls("Notify").first();
        QCOMPARE(notify.First("string"), QString("\"Zenthor\""));
        QCOMPARE(notify.First("string", 2), QString("\"CPU1 fan is slower than its limit\""));
        QVERIFY2(notify.First("string", 3).startsWith("\"Reading: "), qPrintable(notify.First("string", 3)));
        const qsizetype urgency = notify.body.indexOf(QRegularExpression(".*string \"urgency\".*"));
        QVERIFY(urgency > 0);
        QCOMPARE(notify.body.value(urgency + 1).simplified(), QString("variant byte 2"));
        QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 1, 10000);
        QCOMPARE(alarms().first(), QString("[two words] 40|CPU1 fan is slower than its limit|0|2976|rpm|raised"));
        QTest::qWait(1500);  // dunst draws its window
        Screenshot("warning");
        QCOMPARE(BusCalls("Notify").size(), 1);
        QCOMPARE(alarms().size(), 1);

        // The fan turns again: the row re-probed, both warnings cleared, the
        // notification closed by its number, the normal icon.
        WriteBoard("# healthy again\n");
        QTRY_COMPARE_WITH_TIMEOUT(s.program->warnings.WarnCount(), std::int16_t(0), 10000);
        QCOMPARE(icon.toolTip(), QString("Zenthor"));
        QCOMPARE(Picture(icon.icon()), Picture(corvmon::ui::WindowIcon()));
        QTRY_COMPARE_WITH_TIMEOUT(BusCalls("NotificationClosed").size(), 1, 10000);
        const QList<BusMessage> close = BusCalls("CloseNotification");
        QCOMPARE(close.size(), 1);
        const BusMessage closed = BusCalls("NotificationClosed").first();
        QCOMPARE(closed.First("uint32"), close.first().First("uint32"));
        QCOMPARE(closed.First("uint32", 1), QString("3"));  // closed by the call
        QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 2, 10000);
        QCOMPARE(alarms().at(1), QString("[two words] 40|CPU1 fan is slower than its limit|4500|2976|rpm|cleared"));
        QCOMPARE(BusCalls("Notify").size(), 1);
        Screenshot("cleared");
        Exit(s);
    }

    // The windows this feature adds, as a user sees them: the Setting menu
    // and the icon's menu with "&Preferences…", both pages of the
    // Preferences window (corvmon-alerts-*.png).
    void preferencesWindowPictures() {
        WritePreferences({});
        ProgramDir dir;
        Started s;
        Start(s, dir);
        Monpanel &panel = *s.host.panel;
        const QString shots = QStringLiteral(CORVMON_SHOT_DIR) + "/corvmon-alerts-";
        panel.tray().menu()->popup(QPoint(700, 500));
        QVERIFY(QTest::qWaitForWindowExposed(panel.tray().menu()));
        QVERIFY(panel.tray().menu()->grab().save(shots + "icon-menu.png"));
        panel.tray().menu()->hide();
        panel.Restore();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *setting = panel.findChild<QMenu *>("mFile");
        setting->popup(panel.mapToGlobal(QPoint(0, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(setting));
        QVERIFY(setting->grab().save(shots + "setting-menu.png"));
        setting->hide();

        panel.findChild<QAction *>("mPreferences")->trigger();
        QWidget *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmPreferences") dialog = w;
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *pages = dialog->findChild<QTabWidget *>("PreferencePages");
        for (int k = 0; k < pages->count(); ++k) {
            pages->setCurrentIndex(k);
            QTest::qWait(100);
            QVERIFY(dialog->grab().save(shots + "preferences-" + pages->tabText(k).toLower() + ".png"));
        }
        dialog->close();
        Exit(s);
    }

    void lastingWarningPowersOffThroughTheSeam() {
        const auto requests = Recorder<int (*)()>("CorvaneTestPowerOffRequests");
        const auto boundAtRequest = Recorder<int (*)()>("CorvaneTestModuleBoundAtPowerOff");
        corvmon::AlertPreferences preferences;
        preferences.notifications = false;
        preferences.shutdown = true;
        preferences.shutdownRows = {corvmon::kVoltageRows + corvmon::kTemperatureRows};  // cpu1-fan
        preferences.shutdownDelaySeconds = corvmon::kShutdownDelayMin;                     // 5 s
        preferences.countdownSeconds = corvmon::kCountdownMin;                           // 5 s
        WritePreferences(preferences);
        WriteBoard("# healthy\n");

        ProgramDir dir;
        Started s;
        Start(s, dir);
        Monpanel &panel = *s.host.panel;
        const auto countdown = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmShutdown" && w->isVisible()) return w;
            return static_cast<QWidget *>(nullptr);
        };

        WriteBoard("fan.cpu = 0\n");
        QTRY_VERIFY_WITH_TIMEOUT(s.program->warnings.IsActive(40), 10000);
        QElapsedTimer since;
        since.start();
        QTest::qWait(3500);
        QVERIFY(!countdown());
        QTRY_VERIFY_WITH_TIMEOUT(countdown(), 5000);
        QVERIFY2(since.elapsed() >= 4900, qPrintable(QString::number(since.elapsed())));
        QVERIFY(QTest::qWaitForWindowExposed(countdown()));
        const QString shot = QStringLiteral(CORVMON_SHOT_DIR) + "/corvmon-alerts-countdown.png";
        QVERIFY(countdown()->grab().save(shot));
        QTest::mouseClick(countdown()->findChild<QPushButton *>("cmdCancel"), Qt::LeftButton);
        QTRY_VERIFY(!countdown());
        QTest::qWait(6000);  // past the deadline
        QVERIFY(!countdown());
        QVERIFY(requests);
        QCOMPARE(requests(), 0);
        QVERIFY(panel.timer()->isActive());

        // Cleared and lasting again: this time the countdown runs out.
        WriteBoard("# healthy\n");
        QTRY_COMPARE_WITH_TIMEOUT(s.program->warnings.WarnCount(), std::int16_t(0), 10000);
        WriteBoard("fan.cpu = 0\n");
        QTRY_VERIFY_WITH_TIMEOUT(countdown(), 12000);
        QTRY_COMPARE_WITH_TIMEOUT(requests(), 1, 8000);
        QCOMPARE(boundAtRequest(), 0);  // the device was closed first
        QVERIFY(!panel.timer()->isActive());
        QVERIFY(!countdown());
        QTest::qWait(2000);
        QCOMPARE(requests(), 1);
        Exit(s);
    }
};

QTEST_MAIN(AlertsEndToEnd)
#include "alerts_e2e.moc"
