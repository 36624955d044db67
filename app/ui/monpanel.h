// Monpanel: corvmon's main window.
//
// The three frames with their channel rows (built from one table of row
// places; each row view owns its widgets and limit controls), the warning
// area, the menus, the one-second timer that starts the sampling passes,
// and the window's life behind its icon in the notification area
// (TrayIcon). The panel's state lives in the toolkit-free PanelModel
// (core/panel_model.h): the window sets it up, hands it each tick's
// readings and shows it; the rows and the unit dialog talk to the model
// directly. Every widget carries its control name as object name, with "_i" for
// element i of a control array (lblVStatus_1, updMVHiLimit_4).
//
// While the window is hidden behind its icon the rows and the warning area
// are not redrawn; the window shows the model's latest state when it comes
// back.
//
// Library calls: all of them run on the device thread (DeviceThread); the
// window thread only evaluates what a tick read.
//
// After the passes of each tick the window records the panel's readings in
// the history (core/history.h) and, when the user turned it on, appends
// them to the CSV log; both read time from an injectable wall clock. The
// History window ("&History…", or a double-click on a row's status box)
// shows the history while it is open.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

#include "core/csv_log.h"
#include "core/history.h"
#include "core/panel_model.h"
#include "core/preferences.h"
#include "core/startup.h"
#include "core/wall_clock.h"
#include "platform/clock.h"
#include "program_end.h"
#include "source.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;

namespace corvmon::ui {

class AlertController;
class DeviceThread;
class HistoryWindow;
class SensorHistoryWindow;
class SensorHub;
class SensorsWindow;
class ImageSourceCheck;
class PanelRowView;
class PreferencesDialog;
class TrayIcon;
class WarningArea;
class frmAbout;
class frmTempUnit;

class Monpanel final : public QMainWindow, private PanelObserver {
    Q_OBJECT
public:
    // How the window lives: behind a tray icon, or (when the desktop has no
    // notification area at all) as a normal window that the close box
    // minimises, so the program stays reachable.
    enum class TrayMode { Auto, Tray, NoTray };

    // The user's preferences are read from <config home>/corvane/corvmon.conf
    // (program.configHome). `clock` times the alerts (tests pass their own).
    explicit Monpanel(ProgramContext &program, TrayMode mode = TrayMode::Auto,
                      platform::Clock &clock = platform::SystemClock());
    ~Monpanel() override;

    // The window's Load handler: the list header, the panel built with the
    // timer stopped, the timer started, the caption.
    void Load();
    // The rest of the window step: show the window, add the icon, hide the
    // window (without a notification area the window stays shown).
    void ShowAndHide();

    // Every row of the panel model set up from the settings; the tray and
    // the alerts follow what the rows show now.
    void SetupPanel();
    // The fan rows set up again from a probe of both fans on the device
    // thread, as SetupPanel does.
    void SetupFanRows();

    // Timer1's handler: starts a tick on the device thread. While the
    // previous one is still running (it waited for the chip) this one is
    // held and starts as soon as that one ends, so a late tick costs none;
    // a further one meanwhile is skipped (ticks never overlap or pile up).
    void Timer1_Timer();
    // The model's three passes over one tick's readings, then the alerts,
    // the history and the log.
    void EvaluateTick(const TickReadings &readings);

    // The menu commands.
    void LoadDefaultCommand();  // "&Loading Default"
    void SaveSettingCommand();  // "&Save Setting"
    void ShowTempUnit();        // "&Temperature unit"
    void ShowAbout();           // "&About"
    void ShowHelp();            // "&Contents"
    // "&History…": the History window, on the rows it showed last (at
    // first every row); `column` >= 0 opens it on that history column alone.
    void ShowHistory(int column = -1);
    void ShowHistoryOfChosen() { ShowHistory(); }
    // "&Sensors…": the Sensors window over the kernel's sensors (the
    // source given to SetSensorSource; none: a window that says the
    // kernel reports none). The sensor set is read from its first opening
    // on, once a second.
    void ShowSensors();
    void SetSensorSource(std::unique_ptr<corvane::sensors::Source> source) { sensorSource_ = std::move(source); }
    SensorsWindow *sensorsWindow() const { return sensorsWindow_.get(); }
    SensorHub *sensorHub() const { return sensorHub_.get(); }
    void ExitCommand();         // "&Exit" (Ctrl+Q)

    // "&Preferences…" (Setting menu and the icon's menu): the Preferences
    // window, a page per feature; accepted, it writes the user's file and
    // applies the values.
    void ShowPreferences();
    void ApplyPreferences(const PreferenceValues &values);
    const PreferenceValues &preferences() const { return preferences_; }

    // The lasting fault's countdown ran out: saves nothing, closes the
    // device and asks the system to power off (DRV_ShutdownSystem). When
    // the system refuses, the device is opened again and sampling goes on.
    void PowerOff();

    // The history of the readings and the CSV log.
    History &history() { return history_; }
    HistoryWindow *historyWindow() const;
    // The clock the history and the log read (the system's by default);
    // must outlive the window.
    void SetClock(const WallClock &clock);
    const WallClock &clock() const { return *clock_; }
    // The log's options (read from corvmon.conf at start-up, then from the
    // Preferences window's Log page), in force from the next tick:
    // off closes the log, on (re)opens it in the directory given (empty:
    // the default, made when missing).
    void ApplyLogOptions(const LogOptions &options);
    const LogOptions &logOptions() const { return logOptions_; }
    const CsvLog *csvLog() const { return log_.get(); }

    // The tray icon's commands.
    void Restore();             // double-click / "&Restore": show, delete the icon
    void IconExitCommand();     // "E&xit": delete the icon, close the device, end

    // The parts the dialogs and the tests reach.
    ProgramContext &program() { return program_; }
    PanelModel &panelModel() { return panel_; }
    // The icon in the notification area and its menu.
    TrayIcon &tray() { return *tray_; }
    // Hidden behind the tray icon (rows and warning area not redrawn).
    bool behindIcon() const { return behindIcon_; }
    AlertController &alerts() { return *alerts_; }
    QTimer *timer() const { return timer_; }
    DeviceThread &device() { return *device_; }
    bool tickRunning() const { return tickRunning_; }
    quint64 ticksHeld() const { return ticksHeld_; }
    quint64 ticksSkipped() const { return ticksSkipped_; }
    // Replaces how the exit commands end the program (after the device
    // connection was closed on the device thread). Default: at once.
    void SetEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }
    // Makes every call of one tick on the device thread, waits for them and
    // evaluates them, as a timer tick does.
    void SampleNow();

signals:
    // After the passes of a tick have evaluated its readings.
    void tickEvaluated();
    // The Preferences window was accepted: every feature reads its keys.
    void preferencesApplied(const corvmon::PreferenceValues &values);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A double-click on a row's status box opens the row's history.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    // The items of the windows beside the panel (History, Preferences),
    // inserted before `before` (at the end when null); the icon's menu
    // names them apart and gives no shortcuts.
    void AddWindowItems(QMenu *menu, QAction *before, bool iconMenu);
    void BuildWindow();
    QGroupBox *BuildFrame(const QString &name, const QString &caption, const QRect &geometry);
    void BuildHeadings(QWidget *frame, int y, const QString &suffix, bool hidden);
    void BuildRows(const std::array<QGroupBox *, 3> &frames);
    void OnTickCollected(quint64 ticket, const TickReadings &readings);
    // The status bar says when readings fail and when they are back.
    void ShowReadingFailure(const std::string &failure);
    // What the driver image reads changed (a reloaded profile, a lost source).
    void ShowSource(const QString &brief, const QString &summary);
    void StopTimerAndWait();
    void StartTick();
    void HideBehindIcon();
    void SetBehindIcon(bool behind);
    void CloseDeviceAndEnd();
    void RecordTick(const TickReadings &readings);

    // PanelObserver: a row of the model changed.
    void RowChanged(const PanelRow &row, RowChange change) override;

    ProgramContext &program_;
    PanelModel panel_;
    std::unique_ptr<ImageSourceCheck> sourceCheck_;  // asked on the device thread
    DeviceThread *device_ = nullptr;
    TrayMode trayMode_;

    std::array<std::unique_ptr<PanelRowView>, kPanelRows> rows_;  // by PanelRow::id
    std::unique_ptr<WarningArea> warningArea_;
    QLabel *messageText_ = nullptr;  // the status bar's one text
    QLabel *sourceText_ = nullptr;   // the status bar's right end: what the board is read from
    QTimer *timer_ = nullptr;

    QAction *startAtLogin_ = nullptr;  // "Start at log-in" in the Setting menu
    TrayIcon *tray_ = nullptr;

    PreferenceValues preferences_;  // the user's file, as read at start-up or last accepted
    AlertController *alerts_ = nullptr;
    QPointer<PreferencesDialog> preferencesDialog_;

    QPointer<frmTempUnit> tempUnit_;
    QPointer<frmAbout> about_;
    QPointer<HistoryWindow> historyWindow_;

    const WallClock *clock_ = &SystemWallClock();
    std::unique_ptr<corvane::sensors::Source> sensorSource_;
    std::unique_ptr<SensorHub> sensorHub_;
    std::unique_ptr<SensorsWindow> sensorsWindow_;
    QPointer<SensorHistoryWindow> sensorHistory_;
    History history_;
    std::vector<int> historyColumns_;  // the rows the History window showed last
    LogOptions logOptions_;
    std::unique_ptr<CsvLog> log_;

    bool behindIcon_ = false;
    bool rowsStale_ = false;  // a row changed while behind the icon
    bool tickRunning_ = false;
    std::string readingFailure_;  // why the last tick's readings failed, as the status bar said
    bool tickHeld_ = false;  // a tick waits for the running one
    quint64 ticket_ = 0;   // bumped when the panel is rebuilt: older readings are dropped
    quint64 ticksHeld_ = 0;
    quint64 ticksSkipped_ = 0;
    std::function<void()> endProgram_ = [] { EndProgramAtOnce(0); };
};

}  // namespace corvmon::ui
