// The alerts in the window, on the offscreen platform over the scripted
// library and a test clock: desktop notifications through a private
// session bus (none, a bus without the service, a recorder of the
// service's calls), the alarm command's arguments and environment and its
// bound (one per row, the time limit, nothing left at exit), the
// tray's icon and tip, the Preferences window and the user's file, and
// the lasting warning's countdown down to the library's power-off.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "core/alert_preferences.h"
#include "alarm_recorder.h"
#include "panel_fixture.h"
#include "scripted_library.h"
#include "../core/test_clock.h"
#include "ui/alert_controller.h"
#include "ui/desktop_notifier.h"
#include "ui/monpanel.h"
#include "ui/pictures.h"
#include "ui/preferences_file.h"
#include "ui/tray_icon.h"

using corvmon::AlertPreferences;
using corvmon::ui::Monpanel;
using namespace paneltest;

// Stands in for the desktop's notification service on the bus, recording
// each call.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app, icon, summary, body;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };
    QList<Shown> shown;
    QList<uint> closed;

public slots:
    uint Notify(const QString &app, uint /*replaces*/, const QString &icon, const QString &summary,
                const QString &body, const QStringList & /*actions*/, const QVariantMap &hints, int timeout) {
        shown << Shown{app, icon, summary, body, hints, timeout, 100 + static_cast<uint>(shown.size())};
        return shown.last().id;
    }
    void CloseNotification(uint id) { closed << id; }
};

namespace {

// One program with the user's own configuration directory, hidden behind
// its (offscreen) tray icon.
struct Program {
    QTemporaryDir config;
    ProgramDir dir;
    ScriptedLibrary library;
    corvmon::ProgramContext context{library, dir.dir()};
    TestClock clock;
    std::unique_ptr<Monpanel> panel;

    explicit Program(const AlertPreferences &preferences = {}) {
        context.configHome = config.path().toStdString();
        corvmon::PreferenceValues values;
        corvmon::WriteAlertPreferences(preferences, values);
        QString error;
        if (!corvmon::ui::SavePreferences(PreferencesFile(), values, &error)) qFatal("%s", qPrintable(error));
        const corvane::Result<void> read = corvmon::InitTables(context);
        if (!read) qFatal("settings: %s", read.error().c_str());
        panel = std::make_unique<Monpanel>(context, Monpanel::TrayMode::Tray, clock);
        panel->Load();
        panel->ShowAndHide();
    }
    QString PreferencesFile() const { return config.filePath("corvane/corvmon.conf"); }
    // A tick `seconds` after the start with the first processor's fan at `rpm`.
    void FanAt(double seconds, std::int32_t rpm) {
        clock.At(seconds);
        library.SetFan(0, rpm);
        panel->SampleNow();
    }
    QString tip() const { return panel->tray().icon()->toolTip(); }
    bool warningIcon() const {
        return panel->tray().icon()->icon().pixmap(22).toImage() == corvmon::ui::WarningIcon().pixmap(22).toImage();
    }
    bool normalIcon() const {
        return panel->tray().icon()->icon().pixmap(22).toImage() == corvmon::ui::WindowIcon().pixmap(22).toImage();
    }
};

// Runs `action`, answering the message box it opens; returns the box's text.
QString AnswerBox(const std::function<void()> &action) {
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                text = box->text();
                box->accept();
            }
        }
    });
    poll.start(20);
    action();
    return text;
}

QWidget *TopLevel(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// A private session bus with no service that could be started on demand.
class PrivateBus {
public:
    PrivateBus() {
        QFile config(dir_.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon_.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--nopidfile",
                                      "--print-address=1"});
        if (daemon_.waitForReadyRead(10000)) address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString &address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

}  // namespace

class AlertsUiTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir runtime_;

private slots:
    void initTestCase() {
        // No session bus of the user's, and no runtime bus socket: the
        // first case has none at all.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Without a session bus nothing is shown and nothing fails; with a bus
    // but no notification service neither; with the service: Notify with
    // the warning, its reading and limit, urgency critical; the clear sends
    // CloseNotification for the number the service gave, also when it
    // comes before the answer; a flapping row notifies once a minute.
    void notificationsOverTheSessionBus() {
        {
            Program p;
            QSignalSpy answered(&p.panel->alerts().notifier(), &corvmon::ui::DesktopNotifier::notifyAnswered);
            p.FanAt(0, 0);
            QVERIFY(p.warningIcon());
            QTest::qWait(200);
            QCOMPARE(answered.count(), 0);
        }
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) QSKIP("dbus-daemon is not installed");
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLatin1());
        {
            Program p;
            QSignalSpy answered(&p.panel->alerts().notifier(), &corvmon::ui::DesktopNotifier::notifyAnswered);
            p.FanAt(0, 0);
            QTRY_COMPARE(answered.count(), 1);
            QCOMPARE(answered.first(), QVariantList({40, false}));
            QCOMPARE(p.panel->alerts().notifier().acknowledged(), 0);
            QVERIFY(p.panel->timer()->isActive());
        }

        NotificationRecorder recorder;
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "recorder");
        QVERIFY(service.registerObject("/org/freedesktop/Notifications", &recorder, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.Notifications"));
        {
            Program p;
            p.FanAt(0, 0);
            QTRY_COMPARE(recorder.shown.size(), 1);
            const NotificationRecorder::Shown &shown = recorder.shown.first();
            QCOMPARE(shown.app, QString("Zenthor"));
            QCOMPARE(shown.icon, QString("corvane-warning"));
            QCOMPARE(shown.summary, QString::fromStdString(p.context.settings.WarnText[40]));
            QCOMPARE(shown.body, QString("Reading: Low, limit: 2976 rpm"));
            QCOMPARE(shown.hints.value("urgency").metaType().id(), QMetaType::UChar);
            QCOMPARE(shown.hints.value("urgency").toInt(), 2);
            QCOMPARE(shown.timeout, -1);
            QTRY_COMPARE(p.panel->alerts().notifier().acknowledged(), 1);
            p.FanAt(1, 4500);
            QTRY_COMPARE(recorder.closed, QList<uint>({shown.id}));

            // Flapping within the minute: nothing; the minute up: once more.
            p.FanAt(2, 0);
            p.FanAt(3, 4500);
            p.FanAt(4, 0);
            QTest::qWait(200);
            QCOMPARE(recorder.shown.size(), 1);
            p.clock.At(60);
            p.panel->alerts().Update();
            QTRY_COMPARE(recorder.shown.size(), 2);
            // Cleared before the service has answered: closed once it has.
            p.FanAt(61, 4500);
            p.FanAt(121, 0);
            p.FanAt(122, 4500);
            QTRY_COMPARE(recorder.shown.size(), 3);
            QTRY_COMPARE(recorder.closed, QList<uint>({recorder.shown[0].id, recorder.shown[1].id, recorder.shown[2].id}));
        }
        QVERIFY(service.unregisterService("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus("recorder");
    }

    // The alarm command runs without a shell: its arguments arrive as
    // written, the warning in its environment, for the raise and (asked
    // for) the clear. One that cannot start is reported once in the status
    // bar, not at every warning.
    void alarmCommandArgumentsAndEnvironment() {
        AlarmRecorder recorder;
        AlertPreferences preferences;
        preferences.notifications = false;
        preferences.alarmCommand = recorder.script().toStdString() + " \"two words\" $HOME;id `id`";
        preferences.alarmOnClear = true;
        Program p(preferences);
        const auto lines = [&] { return recorder.Lines(); };
        // The script's line is whole once it has ended.
        const auto ended = [&] { return p.panel->alerts().alarm().RunningCount() == 0; };
        p.FanAt(0, 0);
        QTRY_VERIFY(ended());
        const QString text = QString::fromStdString(p.context.settings.WarnText[40]);
        QCOMPARE(lines(), QStringList({"[two words][$HOME;id][`id`] 40|" + text + "|0|2976|rpm|raised"}));
        p.FanAt(1, 2000);
        p.FanAt(2, 4500);
        QTRY_VERIFY(ended());
        QCOMPARE(lines().size(), 2);
        QCOMPARE(lines().at(1), "[two words][$HOME;id][`id`] 40|" + text + "|4500|2976|rpm|cleared");

        preferences.alarmCommand = "/nonexistent/corvane-alarm --now";
        p.panel->ApplyPreferences([&] {
            corvmon::PreferenceValues values;
            corvmon::WriteAlertPreferences(preferences, values);
            return values;
        }());
        QSignalSpy failed(&p.panel->alerts(), &corvmon::ui::AlertController::alarmReported);
        p.FanAt(100, 0);
        p.FanAt(101, 4500);
        p.FanAt(200, 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY2(p.panel->statusBar()->currentMessage().startsWith(
                     "The alarm command could not be started: /nonexistent/corvane-alarm"),
                 qPrintable(p.panel->statusBar()->currentMessage()));
        // Shown, the message is there; the warning list's own text stays as
        // it is underneath.
        p.panel->Restore();
        QVERIFY(p.panel->statusBar()->currentMessage().startsWith("The alarm command could not be started"));
        QCOMPARE(Text(p.panel.get(), "MessageBarText"), QString(corvmon::kWarningStatusText));
    }

    // The alarm commands are bounded. Over 150 s of two rows flapping every
    // second (the alarm on clear too) with a command that never ends by
    // itself: at most one runs per row, a request while it runs waits (the
    // status bar says so), the time limit ends it with what it started and
    // the one waiting starts. One that ignores the request to stop is
    // killed after the grace. When the program ends (destroyed, or "Exit")
    // nothing it started runs and every command was reaped.
    void alarmCommandsBoundedPerRowAndInTime() {
        constexpr int kFanSlot = 40, kHotSlot = 30;
        LingeringAlarm alarm;
        AlertPreferences preferences;
        preferences.notifications = false;
        preferences.alarmCommand = alarm.script().toStdString();
        preferences.alarmOnClear = true;
        {
            Program p(preferences);
            QStringList messages;
            connect(&p.panel->alerts(), &corvmon::ui::AlertController::alarmReported,
                    [&](const QString &message) { messages << message; });
            for (int second = 0; second <= 150; ++second) {
                const bool bad = second % 2 == 0;
                p.clock.At(second);
                p.library.SetFan(0, bad ? 0 : 4500);
                p.library.SetCelsius(0, bad ? 75.0f : 40.0f);
                p.panel->SampleNow();
                p.panel->alerts().Update();
                QTest::qWait(10);
                for (const int slot : {kFanSlot, kHotSlot})
                    QVERIFY2(alarm.LeadersRunning(slot) <= 1,
                             qPrintable(QString("slot %1 at %2 s: %3 running").arg(slot).arg(second).arg(
                                 alarm.LeadersRunning(slot))));
                if (second == 1) {
                    QVERIFY2(p.panel->statusBar()->currentMessage().startsWith(
                                 "The alarm command for this row is still running: the one for \""),
                             qPrintable(p.panel->statusBar()->currentMessage()));
                }
            }
            // Started at 0 s; at 60 s and 120 s the time limit ended each
            // row's command and the raise waiting for it started.
            QTRY_COMPARE(alarm.Runs().size(), 6);
            QCOMPARE(alarm.LeadersRunning(kFanSlot), 1);
            QCOMPARE(alarm.LeadersRunning(kHotSlot), 1);
            QTRY_COMPARE(alarm.SleepersRunning(), 2);
            QCOMPARE(alarm.LeadersLeft(), 0);
            QCOMPARE(p.panel->alerts().alarm().RunningCount(), std::size_t{2});
            QVERIFY2(messages.contains("The alarm command ran longer than 60 s and was asked to stop: " +
                                       alarm.script()),
                     qPrintable(messages.join('\n')));
        }
        QCOMPARE(alarm.LeadersRunning(), 0);
        QTRY_COMPARE(alarm.SleepersRunning(), 0);
        for (const LingeringAlarm::Run &run : alarm.Runs()) QVERIFY(!LingeringAlarm::LeaderExists(run.leader));

        LingeringAlarm stubborn;
        preferences.alarmCommand = stubborn.script().toStdString() + " stubborn";
        preferences.alarmOnClear = false;
        {
            Program p(preferences);
            p.FanAt(0, 0);
            QTRY_COMPARE(stubborn.Runs().size(), 1);
            const LingeringAlarm::Run first = stubborn.Runs().first();
            p.clock.At(60);
            p.panel->alerts().Update();
            QTest::qWait(300);
            QVERIFY(LingeringAlarm::Running(first.leader, LingeringAlarm::kName));
            QVERIFY(LingeringAlarm::Running(first.sleeper, "sleep"));
            p.clock.At(65);
            p.panel->alerts().Update();
            QTRY_VERIFY(!LingeringAlarm::LeaderExists(first.leader));
            QTRY_VERIFY(!LingeringAlarm::Running(first.sleeper, "sleep"));
            QCOMPARE(p.panel->statusBar()->currentMessage(),
                     "The alarm command did not stop within 5 s and was killed: " + stubborn.script());
            // Another one still running at "Exit", which ends the process
            // without destructors: ended before the program is.
            p.FanAt(66, 4500);
            p.FanAt(130, 0);
            QTRY_COMPARE(stubborn.LeadersRunning(), 1);
            // (Its sleep has been sent SIGKILL with it, and is gone soon.)
            bool leftAtEnd = true;
            p.panel->SetEndProgram([&] {
                const QList<LingeringAlarm::Run> runs = stubborn.Runs();
                leftAtEnd = std::any_of(runs.begin(), runs.end(),
                                        [](const auto &run) { return LingeringAlarm::LeaderExists(run.leader); });
            });
            p.panel->ExitCommand();
            QVERIFY(!leftAtEnd);
            QTRY_COMPARE(stubborn.SleepersRunning(), 0);
        }
        QCOMPARE(stubborn.Runs().size(), 2);
    }

    // The tray shows the warning icon and the warnings in its tip while any
    // is listed, the normal icon and "Zenthor" without; shown again after
    // the window was out, it has the state of the moment.
    void trayIconAndTip() {
        Program p;
        QCOMPARE(p.tip(), QString("Zenthor"));
        QVERIFY(p.normalIcon());
        p.FanAt(0, 0);
        QCOMPARE(p.tip(), QString("Zenthor \u2014 1 warning: CPU1 fan is slower than its limit"));
        QVERIFY(p.warningIcon());
        p.panel->LoadDefaultCommand();  // the set-up finds the fan not turning
        QCOMPARE(p.tip(), QString("Zenthor \u2014 2 warnings: CPU1 fan is not turning"));
        p.panel->Restore();
        p.library.SetFan(0, 4500);
        p.panel->SampleNow();  // re-probed: turning again
        p.panel->SampleNow();
        QVERIFY(!p.panel->tray().icon()->isVisible());
        QCOMPARE(p.context.warnings.WarnCount(), 0);
        p.panel->ShowAndHide();  // behind the icon again
        QVERIFY(p.panel->tray().icon()->isVisible());
        QCOMPARE(p.tip(), QString("Zenthor"));
        QVERIFY(p.normalIcon());
    }

    // "&Preferences…" in the Setting menu and the icon's menu; the window
    // shows the file's values, refuses what cannot work, and on OK writes
    // the user's file (other features' keys kept) and applies it; a file
    // that cannot be written is named in a box and the window stays open.
    void preferencesWindowWritesTheUserFile() {
        AlertPreferences start;
        start.notifications = false;
        Program p(start);
        {
            QSettings other(p.PreferencesFile(), QSettings::IniFormat);
            other.setValue("dashboard/theme", "dark");  // a key this program does not know
        }
        auto *setting = p.panel->findChild<QMenu *>("mFile");
        QStringList order, iconOrder;
        for (QAction *a : setting->actions()) order << a->objectName();
        for (QAction *a : p.panel->tray().menu()->actions()) iconOrder << a->objectName();
        QCOMPARE(order.mid(order.size() - 3), QStringList({"mPreferences", "mSensors", "mExit"}));
        QCOMPARE(iconOrder, QStringList({"IconMenuRestore", "IconMenuHistory", "IconMenuPreferences", "IconMenuSensors",
                                         "IconMenuExit"}));
        QCOMPARE(p.panel->findChild<QAction *>("mPreferences")->text(), QString("&Preferences\u2026"));
        QCOMPARE(p.panel->findChild<QAction *>("IconMenuPreferences")->text(), QString("&Preferences\u2026"));
        QVERIFY(!p.panel->alerts().rules().Preferences().notifications);  // read at start-up

        p.panel->findChild<QAction *>("IconMenuPreferences")->trigger();
        QWidget *dialog = TopLevel("frmPreferences");
        QVERIFY(dialog);
        p.panel->ShowPreferences();  // again: the same window
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) windows += w->objectName() == "frmPreferences";
        QCOMPARE(windows, 1);
        auto *tabs = Find<QTabWidget>(dialog, "PreferencePages");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QString("Alerts"));
        QCOMPARE(tabs->tabText(1), QString("Shutdown"));
        QCOMPARE(tabs->tabText(2), QString("Log"));
        auto *notifications = Find<QCheckBox>(dialog, "chkNotifications");
        QVERIFY(!notifications->isChecked());
        auto *command = Find<QLineEdit>(dialog, "txtAlarmCommand");
        auto *ok = Find<QPushButton>(dialog, "cmdOk");

        notifications->setChecked(true);
        command->setText("/nonexistent/alarm --loud");
        QString box = AnswerBox([&] { ok->click(); });
        QCOMPARE(box, QString("The alarm command cannot be started: /nonexistent/alarm does not exist."));
        QVERIFY(dialog->isVisible());
        command->setText("true --loud");
        auto *shutdown = Find<QCheckBox>(dialog, "chkShutdown");
        auto *rows = Find<QListWidget>(dialog, "lstShutdownRows");
        QVERIFY(!rows->isEnabled());
        shutdown->setChecked(true);
        QVERIFY(rows->isEnabled());
        box = AnswerBox([&] { ok->click(); });
        QVERIFY2(box.startsWith("Pick at least one row"), qPrintable(box));
        QCOMPARE(rows->count(), 11);
        QCOMPARE(rows->item(2)->text(), QString("CPU1 Fan"));
        rows->item(2)->setCheckState(Qt::Checked);
        Find<QSpinBox>(dialog, "spnShutdownDelay")->setValue(90);

        // The file's place taken by a directory: named, nothing applied.
        QVERIFY(QFile::rename(p.PreferencesFile(), p.PreferencesFile() + ".kept"));
        QVERIFY(QDir().mkdir(p.PreferencesFile()));
        box = AnswerBox([&] { ok->click(); });
        QCOMPARE(box, "The preferences could not be saved to " + p.PreferencesFile() + ": it is a directory.");
        QVERIFY(dialog->isVisible());
        QVERIFY(!p.panel->alerts().rules().Preferences().shutdown);
        QVERIFY(QDir().rmdir(p.PreferencesFile()));
        QVERIFY(QFile::rename(p.PreferencesFile() + ".kept", p.PreferencesFile()));

        QPointer<QWidget> guard(dialog);
        ok->click();
        QTRY_VERIFY(guard.isNull());
        const AlertPreferences &applied = p.panel->alerts().rules().Preferences();
        QVERIFY(applied.notifications && applied.shutdown);
        QCOMPARE(applied.alarmCommand, std::string("true --loud"));
        QCOMPARE(applied.shutdownRows, std::vector<int>({corvmon::kVoltageRows + corvmon::kTemperatureRows}));
        QCOMPARE(applied.shutdownDelaySeconds, 90);
        // The file as another reader sees it, with the other feature's key.
        QSettings written(p.PreferencesFile(), QSettings::IniFormat);
        QCOMPARE(written.value("alerts/alarmCommand").toString(), QString("true --loud"));
        QCOMPARE(written.value("shutdown/rows").toString(), QString("cpu1-fan"));
        QCOMPARE(written.value("shutdown/delaySeconds").toString(), QString("90"));
        QCOMPARE(written.value("dashboard/theme").toString(), QString("dark"));
        QCOMPARE(QDir(p.config.filePath("corvane")).entryList(QDir::Files | QDir::Hidden), QStringList({"corvmon.conf"}));
        QCOMPARE(QFileInfo(p.config.filePath("corvane")).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // A picked row's warning that lasts opens the countdown window after
    // the delay; Cancel closes it and nothing is powered off. A warning that
    // lasts again counts down to the library: the device closed, then
    // DRV_ShutdownSystem, once, nothing saved. Refused, the device is opened
    // again and sampling goes on; "Shut down now" does not wait.
    void lastingWarningCountsDownToTheLibrary() {
        AlertPreferences preferences;
        preferences.notifications = false;
        preferences.shutdown = true;
        preferences.shutdownRows = {corvmon::kVoltageRows + corvmon::kTemperatureRows};
        {
            Program p(preferences);
            p.FanAt(0, 0);
            p.clock.At(59.9);
            p.panel->alerts().Update();
            QVERIFY(!TopLevel("frmShutdown"));
            p.clock.At(60);
            p.panel->alerts().Update();
            QWidget *countdown = TopLevel("frmShutdown");
            QVERIFY(countdown);
            QCOMPARE(Text(countdown, "lblShutdownReason"), QString::fromStdString(p.context.settings.WarnText[40]));
            QCOMPARE(Text(countdown, "lblShutdownTime"), QString("The computer will be shut down in 30 seconds."));
            QVERIFY(countdown->windowFlags() & Qt::WindowStaysOnTopHint);
            QPointer<QWidget> guard(countdown);
            p.library.log.clear();
            QTest::mouseClick(Find<QPushButton>(countdown, "cmdCancel"), Qt::LeftButton);
            QTRY_VERIFY(guard.isNull());
            p.clock.At(200);
            p.panel->alerts().Update();
            QTest::qWait(50);
            QVERIFY(!TopLevel("frmShutdown"));
            QVERIFY(!p.library.log.contains("Shutdown"));

            // Cleared, and lasting again: this time it runs out.
            p.FanAt(201, 4500);
            p.FanAt(300, 0);
            p.clock.At(360);
            p.panel->alerts().Update();
            QVERIFY(TopLevel("frmShutdown"));
            const corvmon::SettingsModel settings = p.context.settings;
            p.library.log.clear();
            p.clock.At(390);
            p.panel->alerts().Update();
            QTRY_COMPARE(p.library.log, QStringList({"Close", "Shutdown"}));
            QVERIFY(p.library.threads.last() != QThread::currentThread());
            QVERIFY(!TopLevel("frmShutdown"));
            QVERIFY(!p.panel->timer()->isActive());
            QCOMPARE(p.panel->statusBar()->currentMessage(), QString("The computer is being shut down."));
            QVERIFY(p.context.settings == settings);
            p.clock.At(500);
            p.panel->alerts().Update();
            QTest::qWait(50);
            QCOMPARE(p.library.log, QStringList({"Close", "Shutdown"}));
        }
        {
            Program p(preferences);
            p.library.shutdownResult = 0;
            p.FanAt(0, 0);
            p.clock.At(60);
            p.panel->alerts().Update();
            QWidget *countdown = TopLevel("frmShutdown");
            QVERIFY(countdown);
            p.library.log.clear();
            QTest::mouseClick(Find<QPushButton>(countdown, "cmdShutdownNow"), Qt::LeftButton);
            QTRY_COMPARE(p.library.log, QStringList({"Close", "Shutdown", "Open", "Initial"}));
            QVERIFY(p.panel->timer()->isActive());
            QVERIFY(p.panel->statusBar()->currentMessage().startsWith("The system refused to power the computer off"));
            // No second countdown for the same warning.
            p.clock.At(500);
            p.panel->alerts().Update();
            QTest::qWait(50);
            QVERIFY(!TopLevel("frmShutdown"));
        }
    }

    // A preferences file longer than any this program writes is neither
    // read (QSettings would hold all of it in memory) nor saved over: the
    // status bar says so, the defaults apply, and the file stays as it is.
    void anOversizedPreferencesFileIsLeftAlone() {
        AlertPreferences start;
        start.notifications = false;
        Program p(start);
        QFile file(p.PreferencesFile());
        QVERIFY(file.open(QIODevice::Append));
        QByteArray padding = "[padding]\n";
        for (int i = 0; padding.size() <= static_cast<qsizetype>(corvmon::kMaxPreferencesBytes); ++i)
            padding += "key" + QByteArray::number(i) + "=" + QByteArray(60, 'x') + "\n";
        file.write(padding);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        p.panel.reset();
        p.panel = std::make_unique<Monpanel>(p.context, Monpanel::TrayMode::Tray, p.clock);
        p.panel->Load();
        const QString said = p.panel->statusBar()->currentMessage();
        QVERIFY2(said.startsWith("The preferences in " + p.PreferencesFile() + " were not read: the file is " +
                                 QString::number(before.size()) + " bytes long, more than the 65536 bytes allowed."),
                 qPrintable(said));
        QVERIFY2(said.endsWith("The defaults are used; the file is left as it is."), qPrintable(said));
        QVERIFY(p.panel->alerts().rules().Preferences().notifications);  // the default, not the file's

        p.panel->ShowPreferences();
        QWidget *dialog = TopLevel("frmPreferences");
        QVERIFY(dialog);
        const QString box = AnswerBox([&] { Find<QPushButton>(dialog, "cmdOk")->click(); });
        QCOMPARE(box, "The preferences could not be saved to " + p.PreferencesFile() + ": the file is " +
                          QString::number(before.size()) +
                          " bytes long, more than the 65536 bytes allowed; it is left as it is.");
        dialog->close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
};

QTEST_MAIN(AlertsUiTest)
#include "alerts_ui_test.moc"
