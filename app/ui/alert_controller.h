// The alerts that reach a user whose window is hidden: the tray icon's
// state and tip, desktop notifications, the alarm command, and the
// countdown before an orderly power-off.
//
// AlertController owns the toolkit-free rules (AlertRules, which observe
// the panel model, or SensorAlertRules over the sensor set's readings)
// and carries out what they ask: a notification and the alarm
// command for each raise told, closing the notification (and the alarm
// command once more, when asked for) for each clear, the countdown window
// while a lasting warning counts down. It wakes up only when the rules
// have something waiting for the time (NextDue), never on a fixed beat.
// The window shows the tray state (trayChanged), what the alarm commands
// report (alarmReported: one that cannot start, one that waits, one ended
// at its time limit) and powers the machine off (powerOffDue): those
// belong to the window and its device thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "alarm_runner.h"
#include "core/alert_rules.h"
#include "core/sensor_alerts.h"
#include "shutdown_countdown.h"

class QTimer;

namespace corvmon::ui {

class DesktopNotifier;
class SensorHub;

class AlertController final : public QObject, private AlertSink {
    Q_OBJECT
public:
    // The panel's warnings. All must outlive the controller; the rules
    // observe `panel` from here on.
    AlertController(PanelModel &panel, const WarningListModel &warnings, const SettingsModel &settings,
                    platform::Clock &clock, QObject *parent = nullptr);
    // The sensor set's warnings, after each of the hub's readings. Both
    // must outlive the controller.
    AlertController(SensorHub &hub, platform::Clock &clock, QObject *parent = nullptr);
    ~AlertController() override;

    void SetPreferences(const AlertPreferences &preferences);
    // After the passes of a tick, a set-up of the panel or a reading of the
    // sensor set: the tray's state and whatever has come due (the alarm
    // commands' time limit too).
    void Update();

    // What the tray icon shows: the warning icon and its tip while any
    // warning is listed, else the normal icon and "Zenthor".
    bool warningShown() const { return warning_; }
    const QString &trayTip() const { return tip_; }
    const QIcon &trayIcon() const { return warning_ ? warningIcon_ : normalIcon_; }

    // Before the program ends: every alarm command still running is ended.
    void EndAlarmCommands() { alarm_->EndAll(); }

    // A notification that is no warning's (a power-off the system refused).
    void NotifyProblem(const QString &summary, const QString &body);

    AlertRuleSet &rules() { return *rules_; }
    DesktopNotifier &notifier() { return *notifier_; }
    AlarmRunner &alarm() { return *alarm_; }
    ShutdownCountdown *countdown() const { return countdown_; }

signals:
    void trayChanged();
    void alarmReported(const QString &message);
    void powerOffDue();

private:
    // AlertSink
    void AlertRaised(const AlertEvent &event) override;
    void AlertCleared(const AlertEvent &event) override;
    void CountdownStarted(std::uint64_t deadlineMs, const std::string &reason) override;
    void CountdownEnded() override;
    void PowerOffDue() override;

    void Build();
    void CloseCountdown();
    // A notification's number: the panel's warning slot, or a sensor's row.
    static int NotificationKey(const AlertEvent &event) { return event.slot >= 0 ? event.slot : event.rowId; }

    PanelModel *panel_ = nullptr;
    const WarningListModel *warnings_ = nullptr;
    SensorHub *hub_ = nullptr;
    platform::Clock &clock_;
    std::unique_ptr<AlertRules> panelRules_;
    std::unique_ptr<SensorAlertRules> sensorRules_;
    AlertRuleSet *rules_ = nullptr;
    DesktopNotifier *notifier_ = nullptr;
    AlarmRunner *alarm_ = nullptr;
    QTimer *due_ = nullptr;
    QPointer<ShutdownCountdown> countdown_;
    QIcon normalIcon_, warningIcon_;
    bool warning_ = false;
    QString tip_;
};

}  // namespace corvmon::ui
