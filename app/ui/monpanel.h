// Monpanel: corvmon's main window.
//
// The three frames with their channel rows and limit controls, the warning
// list with its lamps and status bar, the menus, the one-second timer with
// the three sampling passes, and the window's life behind the tray icon.
// The rules themselves live in the toolkit-free core (core/evaluation.h,
// core/panel_rules.h, core/warning_list.h); this class applies them to its
// widgets. Every widget carries its control name as object name, with "_i"
// for element i of a control array (lblVStatus_1, updMVHiLimit_4).
//
// Library calls: all of them run on the device thread (DeviceThread); the
// window thread only evaluates what a tick read.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

#include "core/panel_sampling.h"
#include "core/startup.h"
#include "core/warning_list.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QSystemTrayIcon;
class QTimer;

namespace corvmon::ui {

class BandSlider;
class DeviceThread;
class frmAbout;
class frmTempUnit;

class Monpanel final : public QMainWindow, private WarningListView {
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

    // ---- panel set-up and change handlers ----
    void SetupPanel();
    void SetupVoltageRows();
    void SetupFanRows();                      // probes both fans on the device thread
    void SetupFanRows(const FanProbe &probe);  // with readings already taken
    void SetupTemperatureRows();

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
    void ExitCommand();         // "&Exit" (Ctrl+Q)

    // ---- the tray icon ----
    void Restore();             // double-click / "&Restore": show, delete the icon
    void IconExitCommand();     // "E&xit": delete the icon, close the device, end
    // The temperature rows 0 to 2 rebuilt from the settings with the change
    // handlers quiet, after the unit command converted them (ConvertTemps).
    void RebuildTemperatureRows();

    // ---- state for the dialogs and for tests ----
    ProgramContext &program() { return program_; }
    bool panelReady() const { return panelReady_; }
    bool hasTray() const { return trayIcon_ != nullptr; }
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

private:
    struct VoltageRow {
        QLabel *name = nullptr;
        QScrollBar *lowSpin = nullptr;
        QLabel *lowLimit = nullptr;
        QLabel *lowBound = nullptr;
        BandSlider *slider = nullptr;
        QLabel *highBound = nullptr;
        QLabel *highLimit = nullptr;
        QScrollBar *highSpin = nullptr;
        QLabel *status = nullptr;
        QLabel *unit = nullptr;
        int channel = 0;
    };
    struct TemperatureRow {
        QLabel *name = nullptr;
        QLabel *lowBound = nullptr;
        BandSlider *slider = nullptr;
        QLabel *highBound = nullptr;
        QLabel *highLimit = nullptr;
        QSpinBox *limit = nullptr;
        QLabel *status = nullptr;
        QLabel *unit = nullptr;
    };
    struct FanRow {
        QLabel *name = nullptr;
        QSpinBox *limit = nullptr;
        QLabel *lowLimit = nullptr;
        QProgressBar *bar = nullptr;
        QLabel *status = nullptr;
        QLabel *unit = nullptr;
    };

    void BuildWindow();
    void BuildMenus();
    QGroupBox *BuildFrame(const QString &name, const QString &caption, const QRect &geometry);
    void BuildHeadings(QWidget *frame, int y, const QString &suffix, bool hidden);
    VoltageRow BuildVoltageRow(QWidget *frame, int y, const QString &prefix, int index,
                               const QString &caption, int channel);
    TemperatureRow BuildTemperatureRow(QWidget *frame, int y, int index);
    FanRow BuildFanRow(QWidget *frame, int y, int index, const QString &caption);
    void SetupVoltageRow(VoltageRow &row);
    void SetupTemperatureRow(int index, bool boundsFromLabels);
    void ConnectHandlers();
    void OnTickCollected(quint64 ticket, const TickReadings &readings);
    void StopTimerAndWait();
    void ApplyVerdict(QLabel *status, const RowVerdict &verdict, std::int16_t slot);
    void AddIcon();
    void DeleteIcon();
    void OnTrayActivated(int reason);
    void CloseDeviceAndEnd();
    std::string DecimalPoint() const;

    // Change handlers (index = control-array element).
    void updVHiLimit_Change(VoltageRow &row);
    void updVLoLimit_Change(VoltageRow &row);
    void updFLoLimit_Change(int index);
    void updTHiLimit_Change(int index);

    // WarningListView: mirrors each change of the warning list.
    void SetTopIndex(int index) override;
    void SetEnabled(bool enabled) override;
    void SetSelection(int item) override;
    void AddItem(int position, const std::string &text) override;
    void RemoveItem(int position) override;
    void ClearItems() override;
    void SetLamps(bool greenVisible, bool redVisible) override;
    void SetStatusText(const std::string &text) override;
    void SetWarnLine(const std::string &text) override;
    void Repaint() override;

    ProgramContext &program_;
    DeviceThread *device_ = nullptr;
    TrayMode trayMode_;

    std::array<VoltageRow, 2> cpuVoltage_;
    std::array<VoltageRow, 5> systemVoltage_;
    std::array<TemperatureRow, 3> temperature_;  // row 2 is hidden
    std::array<FanRow, 4> fan_;                  // rows 2 and 3 are hidden
    QListWidget *warningList_ = nullptr;
    std::array<QPushButton *, 2> warnCmd_{};
    QLabel *messageText_ = nullptr;  // the status bar's one text
    QLabel *sourceText_ = nullptr;   // the status bar's right end: what the board is read from
    QLineEdit *warnLine_ = nullptr;
    QTimer *timer_ = nullptr;

    QAction *mLoadDefault_ = nullptr;
    QAction *mSaveSetting_ = nullptr;
    QAction *mTemp_ = nullptr;
    QAction *mExit_ = nullptr;
    QAction *mContents_ = nullptr;
    QAction *mAbout_ = nullptr;
    QMenu *iconMenu_ = nullptr;
    QSystemTrayIcon *trayIcon_ = nullptr;

    QPointer<frmTempUnit> tempUnit_;
    QPointer<frmAbout> about_;

    bool panelReady_ = false;
    bool fanReady_ = true;
    std::int16_t voltScale_ = 0;
    bool tickRunning_ = false;
    quint64 ticket_ = 0;   // bumped when the panel is rebuilt: older readings are dropped
    quint64 ticksSkipped_ = 0;
    std::function<void()> endProgram_;
};

}  // namespace corvmon::ui
