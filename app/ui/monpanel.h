// Monpanel: corvmon's main window.
//
// The three frames with their channel rows (built from one table of row
// places; each row view owns its widgets and limit controls), the warning
// area, the menus, the one-second timer that starts the sampling passes,
// and the window's life behind the tray icon. The panel's state lives in
// the toolkit-free PanelModel (core/panel_model.h): the window only shows
// it. Every widget carries its control name as object name, with "_i" for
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
#include "core/startup.h"
#include "core/wall_clock.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace corvmon::ui {

class DeviceThread;
class HistoryWindow;
class PanelRowView;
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

    explicit Monpanel(ProgramContext &program, TrayMode mode = TrayMode::Auto);
    ~Monpanel() override;

    // The window's Load handler: the list header, the panel built with the
    // timer stopped, the timer started, the caption.
    void Load();
    // The rest of the window step: show the window, add the icon, hide the
    // window (without a notification area the window stays shown).
    void ShowAndHide();

    // ---- panel set-up (into the panel model, which the rows show) ----
    void SetupPanel();
    void SetupVoltageRows();
    void SetupFanRows();                      // probes both fans on the device thread
    void SetupFanRows(const FanProbe &probe);  // with readings already taken
    void SetupTemperatureRows();
    // The temperature rows 0 to 2 rebuilt from the settings with the change
    // handlers quiet, after the unit command converted them (ConvertTemps).
    void RebuildTemperatureRows();

    // ---- sampling ----
    // Timer1's handler: starts a tick on the device thread unless the
    // previous one is still running (that tick is then skipped).
    void Timer1_Timer();
    // The three passes over one tick's readings, in this order.
    void EvaluateTick(const TickReadings &readings);
    void ProcessVoltage(const TickReadings &readings);
    void ProcessFan(const TickReadings &readings);
    void ProcessTemperature(const TickReadings &readings);

    // ---- menu commands ----
    void LoadDefaultCommand();  // "&Loading Default"
    void SaveSettingCommand();  // "&Save Setting"
    void ShowTempUnit();        // "&Temperature unit"
    void ShowAbout();           // "&About"
    void ShowHelp();            // "&Contents"
    // "&History…": the History window, on the rows it showed last (at
    // first every row); `column` >= 0 opens it on that history column alone.
    void ShowHistory(int column = -1);
    // "CSV lo&g…": the log's options in a dialog of their own; accepted, they
    // are stored in the user's corvmon.conf and applied. A stand-in until
    // the Preferences window holds LogPreferencesPage: then this item, this
    // command and LogOptionsDialog go, and the Preferences window, when
    // accepted, writes the page's options (WriteLogOptions) and passes them
    // to ApplyLogOptions, the hook below.
    void ShowLogOptions();
    void ExitCommand();         // "&Exit" (Ctrl+Q)
    // "Start at log-in" switched on or off: writes or removes the user's
    // autostart entry for this program; on failure the mark goes back and
    // a box says why.
    void SetStartAtLogin(bool on);

    // ---- history and the CSV log ----
    History &history() { return history_; }
    HistoryWindow *historyWindow() const;
    // The clock the history and the log read (the system's by default);
    // must outlive the window.
    void SetClock(const WallClock &clock);
    const WallClock &clock() const { return *clock_; }
    // The hook for the log's options (read from corvmon.conf at start-up,
    // then from the dialog that edits them), in force from the next tick:
    // off closes the log, on (re)opens it in the directory given (empty:
    // the default, made when missing).
    void ApplyLogOptions(const LogOptions &options);
    const LogOptions &logOptions() const { return logOptions_; }
    const CsvLog *csvLog() const { return log_.get(); }

    // ---- the tray icon ----
    void Restore();             // double-click / "&Restore": show, delete the icon
    void IconExitCommand();     // "E&xit": delete the icon, close the device, end

    // ---- state for the dialogs, later features and tests ----
    ProgramContext &program() { return program_; }
    PanelModel &panelModel() { return panel_; }
    bool panelReady() const { return panel_.PanelReady(); }
    bool hasTray() const { return trayIcon_ != nullptr; }
    // Hidden behind the tray icon (rows and warning area not redrawn).
    bool behindIcon() const { return behindIcon_; }
    QSystemTrayIcon *trayIcon() const { return trayIcon_; }
    QMenu *iconMenu() const { return iconMenu_; }
    QTimer *timer() const { return timer_; }
    DeviceThread &device() { return *device_; }
    bool tickRunning() const { return tickRunning_; }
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

protected:
    void closeEvent(QCloseEvent *event) override;
    // A double-click on a row's status box opens the row's history.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    void BuildWindow();
    QGroupBox *BuildFrame(const QString &name, const QString &caption, const QRect &geometry);
    void BuildHeadings(QWidget *frame, int y, const QString &suffix, bool hidden);
    void BuildRows(const std::array<QGroupBox *, 3> &frames);
    void OnTickCollected(quint64 ticket, const TickReadings &readings);
    void StopTimerAndWait();
    void HideBehindIcon();
    void SetBehindIcon(bool behind);
    void AddIcon();
    void DeleteIcon();
    void OnTrayActivated(int reason);
    void CloseDeviceAndEnd();
    void RecordTick(const TickReadings &readings);
    void ReadLogOptions();

    // PanelObserver: a row of the model changed.
    void RowChanged(const PanelRow &row, RowChange change) override;

    ProgramContext &program_;
    PanelModel panel_;
    DeviceThread *device_ = nullptr;
    TrayMode trayMode_;

    std::array<std::unique_ptr<PanelRowView>, kPanelRows> rows_;  // by PanelRow::id
    std::unique_ptr<WarningArea> warningArea_;
    QLabel *messageText_ = nullptr;  // the status bar's one text
    QLabel *sourceText_ = nullptr;   // the status bar's right end: what the board is read from
    QTimer *timer_ = nullptr;

    QAction *startAtLogin_ = nullptr;  // "Start at log-in" in the Setting menu
    QMenu *iconMenu_ = nullptr;
    QSystemTrayIcon *trayIcon_ = nullptr;

    QPointer<frmTempUnit> tempUnit_;
    QPointer<frmAbout> about_;
    QPointer<HistoryWindow> historyWindow_;

    const WallClock *clock_ = &SystemWallClock();
    History history_;
    std::vector<int> historyColumns_;  // the rows the History window showed last
    LogOptions logOptions_;
    std::unique_ptr<CsvLog> log_;

    bool behindIcon_ = false;
    bool rowsStale_ = false;  // a row changed while behind the icon
    bool tickRunning_ = false;
    quint64 ticket_ = 0;   // bumped when the panel is rebuilt: older readings are dropped
    quint64 ticksSkipped_ = 0;
    std::function<void()> endProgram_;
};

}  // namespace corvmon::ui
