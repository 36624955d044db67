// SensorMonitor: corvmon on a present-day machine, where the Sensors
// window is the program's window (core/monitor_mode.h).
//
// It owns the sensor set's hub (read once a second), the Sensors window,
// the icon in the notification area, the alerts over the set's warnings
// (tray icon and tip, desktop notifications, the alarm command with
// CORVANE_SENSOR, the lasting-warning shutdown over the sensors the user
// picked), the CSV log of the shown sensors (core/csv_log.h: a column per
// sensor, keyed in the header) and the History and Preferences windows
// (Alerts, Shutdown and Log pages). The sensor interface
// library's chain is never opened; only its power-off (DRV_ShutdownSystem,
// through the platform's power control) is called when a countdown runs
// out.
//
// Window life: the icon is always there; a single click on it shows or
// hides the window, a double-click or "&Restore" shows it, a right click
// pops its menu up. The close box hides the window behind the icon. The
// window shows itself at the first start (no "sensors/windowShown" in
// corvmon.conf yet) and after that starts the way the user last left it,
// shown or hidden. A second start of the program shows it (ShowRequests).
// Without a notification area the window stays shown and its close box
// minimises it. "E&xit" and "&Exit" (Ctrl+Q) end the program at once.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/csv_log.h"
#include "core/preferences.h"
#include "core/startup.h"
#include "core/wall_clock.h"
#include "monpanel.h"
#include "platform/clock.h"
#include "source.h"

class QAction;

namespace corvmon::ui {

class AlertController;
class PreferencesDialog;
class SensorHistoryWindow;
class SensorHub;
class SensorsWindow;
class ShowRequests;
class TrayIcon;
class frmAbout;

class SensorMonitor final : public QObject {
    Q_OBJECT
public:
    // `program` (its settings for the unit, its config home for the
    // user's files, its library for the power-off), `clock` and `wall`
    // must outlive the monitor. The preferences are read from
    // <config home>/corvane/corvmon.conf, the sensors' settings from
    // <config home>/corvane/sensors.conf.
    SensorMonitor(ProgramContext &program, std::unique_ptr<corvane::sensors::Source> source,
                  Monpanel::TrayMode mode = Monpanel::TrayMode::Auto,
                  platform::Clock &clock = platform::SystemClock(), const WallClock &wall = SystemWallClock());
    ~SensorMonitor() override;

    // The first reading, then the window shown or hidden behind the icon
    // (as the user left it; shown at the first start).
    void Start();

    SensorHub &hub() { return *hub_; }
    SensorsWindow &window() { return *window_; }
    TrayIcon &tray() { return *tray_; }
    AlertController &alerts() { return *alerts_; }
    SensorHistoryWindow *historyWindow() const;
    const PreferenceValues &preferences() const { return preferences_; }
    // The CSV log, while it is on (none while off).
    const CsvLog *csvLog() const { return log_.get(); }

    void ShowWindow();
    void HideWindow();
    void ToggleWindow();
    // "&History…": on `keys`, else on the sensors it showed last (at first
    // every shown temperature).
    void ShowHistory(const std::vector<std::string> &keys = {});
    void ShowPreferences();
    void ApplyPreferences(const PreferenceValues &values);
    void SetCelsius(bool celsius);
    void ShowAbout();
    void ExitCommand();
    // The countdown ran out: asks the system to power off.
    void PowerOff();
    // Listens for a second start's request to show the window.
    void ListenForShowRequests(const QString &path);

    // Replaces how the exit commands end the program. Default: at once.
    void SetEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }

signals:
    void preferencesApplied(const corvmon::PreferenceValues &values);

private:
    void BuildMenus();
    void RememberShown(bool shown);
    // The log as `options` ask (reopened: a new directory or days to keep
    // take effect at the next reading).
    void ApplyLogOptions(const LogOptions &options);
    void WriteLog();

    ProgramContext &program_;
    platform::Clock &clock_;
    const WallClock &wall_;
    Monpanel::TrayMode trayMode_;
    std::unique_ptr<SensorHub> hub_;
    std::unique_ptr<SensorsWindow> window_;
    AlertController *alerts_ = nullptr;
    TrayIcon *tray_ = nullptr;
    ShowRequests *requests_ = nullptr;
    PreferenceValues preferences_;
    QString preferencesPath_;
    LogOptions logOptions_;
    std::unique_ptr<CsvLog> log_;
    QAction *startAtLogin_ = nullptr;
    QAction *celsius_ = nullptr;
    QAction *fahrenheit_ = nullptr;
    QPointer<SensorHistoryWindow> historyWindow_;
    QPointer<PreferencesDialog> preferencesDialog_;
    QPointer<frmAbout> about_;
    std::vector<std::string> historyKeys_;
    bool started_ = false;
    std::function<void()> endProgram_ = [] { EndProgramAtOnce(0); };
};

}  // namespace corvmon::ui
