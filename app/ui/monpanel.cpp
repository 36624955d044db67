#include "monpanel.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "alert_controller.h"
#include "catalog/inputs.h"
#include "alert_pages.h"
#include "core/alert_preferences.h"
#include "core/history_sample.h"
#include "core/log_preferences.h"
#include "core/user_config.h"
#include "common/install_layout.h"
#include "device_thread.h"
#include "fan_row.h"
#include "frm_about.h"
#include "frm_temp_unit.h"
#include "history_window.h"
#include "image_source_check.h"
#include "log_page.h"
#include "pictures.h"
#include "preferences_dialog.h"
#include "preferences_file.h"
#include "row_widgets.h"
#include "sensor_history_window.h"
#include "sensor_hub.h"
#include "sensors_window.h"
#include "start_at_login.h"
#include "user_settings.h"
#include "source_description.h"
#include "temperature_row.h"
#include "tray_icon.h"
#include "voltage_row.h"
#include "warning_area.h"

namespace corvmon::ui {
namespace {

// The client area below the menu bar: 9510 x 5340 twips at 15 twips per pixel.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 356;
constexpr int kTimerInterval = 1000;
// How long a CSV log failure stays in the status bar.
constexpr int kLogMessageMs = 30000;
// The property that marks a status box with its row's history column.
constexpr const char *kHistoryColumnProperty = "historyColumn";

// The frames: two processor frames side by side, the system frame below.
enum Frame { kCpu1, kCpu2, kSystem };
constexpr int kFrameWidth = 316;
constexpr int kCpuFrameHeight = 100;
constexpr int kSystemTop = 2 + kCpuFrameHeight + 2;
constexpr int kSystemHeight = 226;

// Every row of the window by its kind and channel index, in reading order
// (frame by frame, top to bottom); the keyboard focus moves through the
// limit controls in this order. Its frame, caption and whether it is one
// of the design's hidden rows (never shown, never sampled) are the
// catalog's (catalog/inputs.h).
struct RowTableEntry {
    RowKind kind;
    int channel;
    int y;
};
constexpr RowTableEntry kRowTable[] = {
    // the processors' frames
    {RowKind::Voltage, 0, 33}, {RowKind::Temperature, 0, 55}, {RowKind::Fan, 0, 77},
    {RowKind::Voltage, 1, 33}, {RowKind::Temperature, 1, 55}, {RowKind::Fan, 1, 77},
    // the system frame: its five voltages, then the hidden rows
    {RowKind::Voltage, 2, 33}, {RowKind::Voltage, 3, 57}, {RowKind::Voltage, 4, 81},
    {RowKind::Voltage, 5, 105}, {RowKind::Voltage, 6, 129},
    {RowKind::Temperature, 2, 163}, {RowKind::Fan, 2, 183}, {RowKind::Fan, 3, 203},
};

catalog::PanelPlace PlaceOf(const RowTableEntry &entry) {
    const catalog::Kind kind = entry.kind == RowKind::Voltage       ? catalog::Kind::Voltage
                               : entry.kind == RowKind::Temperature ? catalog::Kind::Temperature
                                                                    : catalog::Kind::Fan;
    return *catalog::PanelPlaceOf(kind, entry.channel);
}
// The column headings (below the frame's caption): two sets shown, the
// design's second set hidden.
constexpr int kHeadingY = 19;
constexpr int kHeadingHeight = 13;
constexpr int kHiddenHeadingY = 150;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Monpanel::Monpanel(ProgramContext &program, TrayMode mode, platform::Clock &clock)
    : program_(program), panel_(program.settings, program.warnings), trayMode_(mode) {
    setObjectName(QStringLiteral("Monpanel"));
    // The number patterns show the user's decimal separator.
    panel_.SetDecimalPoint(QLocale().decimalPoint().toStdString());
    // After each tick the driver image says which readings failed; a change
    // of what it reads reaches the status bar's source text.
    sourceCheck_ = std::make_unique<ImageSourceCheck>(
        LayoutAround(program_.programDir).libraryDir, [this](const genport::SourceDescription &source) {
            const QString brief = Q(genport::SourceBrief(source));
            const QString summary = Q(genport::SourceSummary(source));
            QMetaObject::invokeMethod(
                this, [this, brief, summary] { ShowSource(brief, summary); }, Qt::QueuedConnection);
        });
    device_ = new DeviceThread(program_.library, this, sourceCheck_.get());
    connect(device_, &DeviceThread::tickCollected, this, &Monpanel::OnTickCollected);

    if (trayMode_ == TrayMode::Auto)
        trayMode_ = QSystemTrayIcon::isSystemTrayAvailable() ? TrayMode::Tray : TrayMode::NoTray;
    if (trayMode_ == TrayMode::Tray) {
        // A tool window: thin title bar with only a close box, no task-bar
        // button. The tray icon is the way back to it.
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    } else {
        // No notification area: a normal window with a task-bar entry, so the
        // program stays reachable; its close box minimises it.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    }
    setWindowTitle(QStringLiteral("Hardware Monitoring"));
    setWindowIcon(WindowIcon());
    setFont(TimesFont(9));

    BuildMenus();
    BuildWindow();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kTimerInterval);
    connect(timer_, &QTimer::timeout, this, &Monpanel::Timer1_Timer);

    panel_.AddObserver(this);
    program_.warnings.SetView(warningArea_.get());

    // The alerts observe the panel from its first set-up on, with the
    // user's preferences as read at start-up.
    QString preferencesProblem;
    preferences_ = LoadPreferences(Q(PreferencesPath(program_.configHome)), &preferencesProblem);
    if (!preferencesProblem.isEmpty()) statusBar()->showMessage(preferencesProblem);
    alerts_ = new AlertController(panel_, program_.warnings, program_.settings, clock, this);
    alerts_->SetPreferences(ReadAlertPreferences(preferences_));
    // The icon shows the alerts' state; its menu reaches the feature
    // windows as the Setting menu does.
    tray_ = new TrayIcon(*this, *alerts_, trayMode_ == TrayMode::Tray);
    AddWindowItems(tray_->menu(), tray_->exitItem(), true);
    connect(tray_, &TrayIcon::restoreRequested, this, &Monpanel::Restore);
    connect(tray_, &TrayIcon::exitRequested, this, &Monpanel::IconExitCommand);
    connect(alerts_, &AlertController::alarmReported, this,
            [this](const QString &message) { statusBar()->showMessage(message); });
    connect(alerts_, &AlertController::powerOffDue, this, &Monpanel::PowerOff);

    for (int c = 0; c < kReadingColumnCount; ++c) historyColumns_.push_back(c);
    ApplyLogOptions(ReadLogOptions(preferences_));
}

Monpanel::~Monpanel() {
    // The icon goes first: it shows the alerts' state.
    delete tray_;
    tray_ = nullptr;
    delete alerts_;
    alerts_ = nullptr;
    if (preferencesDialog_) delete preferencesDialog_.data();
    program_.warnings.SetView(nullptr);
    panel_.RemoveObserver(this);
    timer_->stop();
    if (tempUnit_) delete tempUnit_.data();
    if (about_) delete about_.data();
    if (historyWindow_) delete historyWindow_.data();
    if (sensorHistory_) delete sensorHistory_.data();
    sensorsWindow_.reset();
    sensorHub_.reset();
    // The device thread finishes the job in hand before it stops.
    delete device_;
    device_ = nullptr;
}

void Monpanel::BuildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    const auto addItem = [this](QMenu *menu, const char *name, const char *text, QKeySequence keys,
                                void (Monpanel::*command)()) {
        QAction *action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, command);
        return action;
    };

    QMenu *file = bar->addMenu(QStringLiteral("&Setting"));
    file->setObjectName(QStringLiteral("mFile"));
    addItem(file, "mLoadDefault", "&Loading Default", QKeySequence(Qt::CTRL | Qt::Key_L),
            &Monpanel::LoadDefaultCommand);
    addItem(file, "mSaveSetting", "&Save Setting", QKeySequence(Qt::CTRL | Qt::Key_S),
            &Monpanel::SaveSettingCommand);
    addItem(file, "mTemp", "&Temperature unit", QKeySequence(Qt::CTRL | Qt::Key_T), &Monpanel::ShowTempUnit);
    startAtLogin_ = AddStartAtLogin(file, program_.configHome, this);
    AddWindowItems(file, nullptr, false);
    addItem(file, "mExit", "&Exit", QKeySequence(Qt::CTRL | Qt::Key_Q), &Monpanel::ExitCommand);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mHelp"));
    addItem(help, "mContents", "&Contents", QKeySequence(), &Monpanel::ShowHelp)->setVisible(false);  // not shown
    addItem(help, "mAbout", "&About", QKeySequence(), &Monpanel::ShowAbout);
}

// The windows beside the panel (History, Preferences) are reached from the
// Setting menu (before "&Exit") and from the icon's menu (before "E&xit"):
// one entry here per window, the shortcut in the Setting menu only.
void Monpanel::AddWindowItems(QMenu *menu, QAction *before, bool iconMenu) {
    const struct {
        const char *settingName, *iconName, *text;
        QKeySequence keys;  // in the Setting menu only
        void (Monpanel::*command)();
    } items[] = {
        {"mHistory", "IconMenuHistory", "&History\u2026", QKeySequence(Qt::CTRL | Qt::Key_H), &Monpanel::ShowHistoryOfChosen},
        {"mPreferences", "IconMenuPreferences", "&Preferences\u2026", QKeySequence(), &Monpanel::ShowPreferences},
        {"mSensors", "IconMenuSensors", "&Sensors\u2026", QKeySequence(), &Monpanel::ShowSensors},
    };
    for (const auto &item : items) {
        auto *action = new QAction(QString::fromUtf8(item.text), menu);
        action->setObjectName(QLatin1String(iconMenu ? item.iconName : item.settingName));
        if (!iconMenu) action->setShortcut(item.keys);
        connect(action, &QAction::triggered, this, item.command);
        menu->insertAction(before, action);
    }
}

QGroupBox *Monpanel::BuildFrame(const QString &name, const QString &caption, const QRect &geometry) {
    auto *frame = new QGroupBox(caption, centralWidget());
    frame->setObjectName(name);
    frame->setFont(TimesFont(10.5, true, true));
    frame->setGeometry(geometry);
    return frame;
}

void Monpanel::BuildHeadings(QWidget *frame, int y, const QString &suffix, bool hidden) {
    using namespace column;
    const struct {
        const char *name;
        const char *text;
        int x, width;
    } headings[] = {
        {"lblLowLimitHead", "Low Limit", kLowSpinX, kLowBoundX - 1 - kLowSpinX},
        {"lblHighLimitHead", "High Limit", kHighLimitX, kStatusX - 2 - kHighLimitX},
        {"lblStatusHead", "Status", kStatusX, kStatusWidth},
    };
    for (const auto &h : headings) {
        QLabel *label = MakeLabel(frame, QLatin1String(h.name) + suffix, QLatin1String(h.text),
                                  QRect(h.x, y, h.width, kHeadingHeight), Qt::AlignCenter);
        label->setVisible(!hidden);
    }
}

void Monpanel::BuildRows(const std::array<QGroupBox *, 3> &frames) {
    QWidget *previous = nullptr;
    for (const RowTableEntry &entry : kRowTable) {
        const catalog::PanelPlace row = PlaceOf(entry);
        const Frame frame = row.processor == 0 ? kCpu1 : row.processor == 1 ? kCpu2 : kSystem;
        const bool system = frame == kSystem;
        // The control arrays: system voltage row i is voltage channel i + 2.
        const int index = system && entry.kind == RowKind::Voltage ? entry.channel - 2 : entry.channel;
        const RowPlace place{frames[frame], entry.y, index, QLatin1String(row.caption)};
        std::unique_ptr<PanelRowView> view;
        int id = 0;
        switch (entry.kind) {
        case RowKind::Voltage:
            view = std::make_unique<VoltageRowView>(place, system, panel_);
            id = panel_.Voltage(entry.channel).id;
            break;
        case RowKind::Temperature:
            view = std::make_unique<TemperatureRowView>(place, panel_);
            id = panel_.Temperature(entry.channel).id;
            break;
        case RowKind::Fan:
            view = std::make_unique<FanRowView>(place, panel_);
            id = panel_.Fan(entry.channel).id;
            break;
        }
        if (row.hidden) {
            for (QWidget *widget : view->Widgets()) widget->hide();
        } else {
            if (const auto column = ColumnOfRow(panel_.Rows()[static_cast<std::size_t>(id)])) {
                view->StatusBox()->setProperty(kHistoryColumnProperty, *column);
                view->StatusBox()->installEventFilter(this);
            }
            // The keyboard focus moves through the limit controls in reading order.
            for (QWidget *control : view->LimitControls()) {
                if (previous) setTabOrder(previous, control);
                previous = control;
            }
        }
        view->Show(panel_.Rows()[static_cast<std::size_t>(id)]);
        rows_[static_cast<std::size_t>(id)] = std::move(view);
    }
    if (previous) setTabOrder(previous, warningArea_->list());
}

void Monpanel::BuildWindow() {
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    setCentralWidget(central);

    QStatusBar *status = statusBar();
    status->setObjectName(QStringLiteral("MessageBar"));
    status->setSizeGripEnabled(false);
    messageText_ = new QLabel(status);
    messageText_->setObjectName(QStringLiteral("MessageBarText"));
    status->addWidget(messageText_, 1);
    // What the driver image reads: the simulated board or the kernel's
    // sensors. The image sits with the libraries (beside the program in the
    // runnable directory, in the private library directory when installed).
    if (const auto source = genport::DescribeLoadedImage(corvmon::LayoutAround(program_.programDir).libraryDir)) {
        sourceText_ = new QLabel(Q(genport::SourceBrief(*source)), status);
        sourceText_->setObjectName(QStringLiteral("SourceText"));
        sourceText_->setToolTip(Q(genport::SourceSummary(*source)));
        status->addPermanentWidget(sourceText_);
    }

    const std::array<QGroupBox *, 3> frames = {
        BuildFrame(QStringLiteral("FrameCPU1"), QStringLiteral("CPU1 Status"), QRect(1, 2, kFrameWidth, kCpuFrameHeight)),
        BuildFrame(QStringLiteral("FrameCPU2"), QStringLiteral("CPU2 Status"),
                   QRect(kClientWidth - 1 - kFrameWidth, 2, kFrameWidth, kCpuFrameHeight)),
        BuildFrame(QStringLiteral("FrameSystem"), QStringLiteral("System Status"),
                   QRect(1, kSystemTop, kClientWidth - 2, kSystemHeight)),
    };
    for (int f = 0; f < 3; ++f) BuildHeadings(frames[static_cast<std::size_t>(f)], kHeadingY, Indexed(QString(), f), false);
    BuildHeadings(frames[kSystem], kHiddenHeadingY, QStringLiteral("_3"), true);

    // The warning area on the right half of the system frame.
    warningArea_ = std::make_unique<WarningArea>(frames[kSystem], messageText_);
    BuildRows(frames);

    // Only the status bar follows a resize: the frames keep their places.
    setMinimumSize(200, 100);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // First position: centred on the screen (the window has no owner).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void Monpanel::RowChanged(const PanelRow &row, RowChange /*change*/) {
    if (behindIcon_) {
        rowsStale_ = true;
        return;
    }
    rows_[static_cast<std::size_t>(row.id)]->Show(row);
}

// ---------------------------------------------------------------------------
// Load and the window's life

void Monpanel::Load() {
    // The list starts with its header alone (the model's state after
    // InitTables), enabled, nothing selected, both lamps hidden.
    warningArea_->ShowState(program_.warnings);
    panel_.SetPanelReady(false);
    timer_->stop();
    SetupPanel();
    timer_->start();
    setWindowTitle(Q(program_.settings.ProductTitle));
    panel_.SetPanelReady(true);
}

void Monpanel::ShowAndHide() {
    show();
    // Without a notification area the window stays shown (see TrayMode).
    if (tray_->hasIcon()) HideBehindIcon();
}

void Monpanel::HideBehindIcon() {
    tray_->Add();
    hide();
    SetBehindIcon(true);
}

void Monpanel::SetBehindIcon(bool behind) {
    behindIcon_ = behind;
    warningArea_->SetLive(!behind, program_.warnings);
    if (behind || !rowsStale_) return;
    // Back from behind the icon: the rows show the model's latest state.
    for (const PanelRow &row : panel_.Rows()) rows_[static_cast<std::size_t>(row.id)]->Show(row);
    rowsStale_ = false;
}

void Monpanel::Restore() {
    tray_->CloseMenu();
    SetBehindIcon(false);
    show();
    raise();
    activateWindow();
    tray_->Remove();
}

void Monpanel::closeEvent(QCloseEvent *event) {
    // The user's close box, system menu or Alt+F4 arrive from the window
    // system; any other close (the session ending) goes ahead.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    event->ignore();
    if (tray_->hasIcon()) {
        HideBehindIcon();
    } else {
        showMinimized();
    }
}

void Monpanel::ExitCommand() { CloseDeviceAndEnd(); }

void Monpanel::IconExitCommand() {
    tray_->Remove();
    CloseDeviceAndEnd();
}

void Monpanel::CloseDeviceAndEnd() {
    timer_->stop();
    // The program ends at once below, without destructors: the alarm
    // commands are ended first, so none is left running.
    alerts_->EndAlarmCommands();
    // The device connection is closed on the device thread, after whatever
    // it is doing.
    device_->RunBlocking([this] { corvmon::CloseDevice(program_.library); });
    endProgram_();
}

// ---------------------------------------------------------------------------
// Panel set-up

void Monpanel::SetupPanel() {
    panel_.SetupVoltageRows();
    SetupFanRows();
    panel_.SetupTemperatureRows();
    // The rows are new: the tray and the alerts follow what they show now.
    alerts_->Update();
}

void Monpanel::SetupFanRows() { panel_.SetupFanRows(device_->ProbeFansBlocking()); }

// ---------------------------------------------------------------------------
// Sampling

void Monpanel::Timer1_Timer() {
    if (tickRunning_) {
        // The previous tick's calls are still running (they waited for the
        // chip): this one starts when they end, as a timer whose handler
        // ran long fires again at once. One held tick at most, so ticks
        // never overlap or pile up.
        if (tickHeld_) {
            ++ticksSkipped_;
            return;
        }
        tickHeld_ = true;
        ++ticksHeld_;
        device_->KeepTurn();
        return;
    }
    StartTick();
}

void Monpanel::StartTick() {
    tickRunning_ = true;
    device_->CollectTick(ticket_, panel_.FanRowsIdle());
}

void Monpanel::OnTickCollected(quint64 ticket, const TickReadings &readings) {
    tickRunning_ = false;
    // Readings taken before the panel was rebuilt belong to the old panel.
    // A tick that could not get the chip comes back with every reading
    // failed: the rows say so and nothing of it counts toward a rule.
    if (ticket == ticket_) EvaluateTick(readings);
    if (tickHeld_) {
        tickHeld_ = false;
        StartTick();
    }
}

void Monpanel::SampleNow() {
    TickReadings readings;
    const std::array<bool, 2> idle = panel_.FanRowsIdle();
    device_->RunBlocking(
        [this, &readings, idle] { readings = CollectTick(program_.library, idle, sourceCheck_.get()); });
    EvaluateTick(readings);
}

void Monpanel::EvaluateTick(const TickReadings &readings) {
    panel_.ProcessVoltage(readings);
    panel_.ProcessFan(readings);
    panel_.ProcessTemperature(readings);
    alerts_->Update();
    RecordTick(readings);
    ShowReadingFailure(readings.failure);
    emit tickEvaluated();
}

void Monpanel::ShowReadingFailure(const std::string &failure) {
    if (failure == readingFailure_) return;  // each change told once
    readingFailure_ = failure;
    if (!failure.empty()) {
        statusBar()->showMessage(Q("Readings failed: " + failure));
        std::fprintf(stderr, "corvmon: readings failed: %s\n", failure.c_str());
    } else {
        statusBar()->showMessage(QStringLiteral("Reading again."), kLogMessageMs);
        std::fprintf(stderr, "corvmon: reading again\n");
    }
}

void Monpanel::ShowSource(const QString &brief, const QString &summary) {
    if (!sourceText_) return;
    sourceText_->setText(brief);
    sourceText_->setToolTip(summary);
}

void Monpanel::RecordTick(const TickReadings &readings) {
    const auto now = clock_->Now();
    const HistorySample sample = SampleOfTick(panel_, readings);
    history_.Record(now, sample);
    if (log_) {
        const bool failing = log_->Failing();
        const corvane::Result<void> written =
            log_->Write(now, sample.values, TemperatureUnitOf(program_.settings.current.TempUnit));
        if (const QString told = LogProblemToTell(failing, written); !told.isEmpty())
            statusBar()->showMessage(told, kLogMessageMs);
    }
    if (historyWindow_) historyWindow_->Refresh();
}

// ---------------------------------------------------------------------------
// Menu commands

void Monpanel::StopTimerAndWait() {
    timer_->stop();
    tickHeld_ = false;
    device_->LetTurnGo();
    // Readings of a tick still on its way belong to the panel as it was.
    ++ticket_;
    device_->RunBlocking([] {});
}

void Monpanel::LoadDefaultCommand() {
    panel_.SetPanelReady(false);
    StopTimerAndWait();
    LoadDefaults(program_.settings);
    SetupPanel();
    timer_->start();
    panel_.SetPanelReady(true);
}

void Monpanel::SaveSettingCommand() {
    const corvane::Result<void> saved = SaveSettings(program_.settingsPath, program_.settings, program_.settingsOrigin);
    if (!saved) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), Q(saved.error()),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

namespace {
// Shows a dialog that is already open and brings it to the front.
void BringForward(QWidget *dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
}  // namespace

void Monpanel::ShowTempUnit() {
    if (tempUnit_) return BringForward(tempUnit_);
    tempUnit_ = new frmTempUnit(program_.settings, panel_);
    tempUnit_->show();
}

void Monpanel::ShowAbout() {
    if (about_) return BringForward(about_);
    about_ = new frmAbout(program_.settings, sourceText_ ? sourceText_->toolTip() : QString());
    about_->show();
}

HistoryWindow *Monpanel::historyWindow() const { return historyWindow_.data(); }

void Monpanel::ShowHistory(int column) {
    if (!historyWindow_) {
        historyWindow_ = new HistoryWindow(panel_, program_.settings, history_, *clock_);
        // The rows it shows are kept for its next opening.
        connect(historyWindow_, &HistoryWindow::chosenChanged, this,
                [this] { historyColumns_ = historyWindow_->Chosen(); });
    }
    if (column >= 0) historyWindow_->Choose({column});
    else if (!historyWindow_->isVisible()) historyWindow_->Choose(historyColumns_);
    BringForward(historyWindow_);
}

bool Monpanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QVariant column = watched->property(kHistoryColumnProperty);
        if (column.isValid()) {
            ShowHistory(column.toInt());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Monpanel::ShowSensors() {
    if (!sensorHub_) {
        std::unique_ptr<corvane::sensors::Source> source = std::move(sensorSource_);
        if (!source) source = std::make_unique<NoSensors>();
        // No configuration home (tests): no settings file.
        const std::string settings =
            program_.configHome.empty() ? std::string() : corvane::sensors::SettingsPathIn(program_.configHome);
        sensorHub_ = std::make_unique<SensorHub>(std::move(source), settings, program_.settings, *clock_);
        sensorsWindow_ = std::make_unique<SensorsWindow>(*sensorHub_);
        connect(sensorsWindow_.get(), &SensorsWindow::historyRequested, this, [this](const std::vector<std::string> &keys) {
            if (!sensorHistory_) sensorHistory_ = new SensorHistoryWindow(*sensorHub_, *clock_);
            if (!keys.empty()) sensorHistory_->Choose(keys);
            BringForward(sensorHistory_);
        });
        sensorHub_->Start();
        sensorsWindow_->FitToContents();
    }
    BringForward(sensorsWindow_.get());
}

void Monpanel::SetClock(const WallClock &clock) {
    clock_ = &clock;
    ApplyLogOptions(logOptions_);  // the log reads the same clock
}

void Monpanel::ApplyLogOptions(const LogOptions &options) {
    logOptions_ = options;
    log_.reset();
    log_ = OpenLog(options, UserDataHome(), *clock_);
}

void Monpanel::ShowHelp() {
    // Opened on the device thread like every library call; the result is
    // not used.
    const std::string file = program_.helpFile;
    const std::string directory = program_.helpDir;
    SensorLibrary &library = program_.library;
    device_->Post([&library, file, directory] { library.ViewHTMLFile(file.c_str(), directory.c_str()); });
}

// ---------------------------------------------------------------------------
// Preferences and the alerts' power-off

void Monpanel::ShowPreferences() {
    if (preferencesDialog_) return BringForward(preferencesDialog_);
    auto *dialog = new PreferencesDialog(Q(PreferencesPath(program_.configHome)), preferences_);
    // The pages in the order of their tabs.
    dialog->AddPage(new AlertsPage, QStringLiteral("Alerts"));
    dialog->AddPage(new ShutdownPage(program_.settings), QStringLiteral("Shutdown"));
    dialog->AddPage(new LogPage(Q(DefaultLogDirectory(UserDataHome()))), QStringLiteral("Log"));
    connect(dialog, &PreferencesDialog::saved, this, &Monpanel::ApplyPreferences);
    preferencesDialog_ = dialog;
    dialog->show();
}

void Monpanel::ApplyPreferences(const PreferenceValues &values) {
    preferences_ = values;
    alerts_->SetPreferences(ReadAlertPreferences(values));
    // The log is reopened only when its options changed.
    if (const LogOptions log = ReadLogOptions(values); log != logOptions_) ApplyLogOptions(log);
    // A report about the old alarm command no longer holds.
    statusBar()->clearMessage();
    emit preferencesApplied(values);
}

void Monpanel::PowerOff() {
    // Nothing is saved. The device is closed on its thread after whatever
    // it is doing, then the system is asked to power off.
    StopTimerAndWait();
    std::int32_t accepted = 0;
    device_->RunBlocking([this, &accepted] {
        program_.library.CloseDevFile();
        accepted = program_.library.ShutdownSystem();
    });
    if (accepted != 0) {
        // The system ends the program as it powers off; nothing is sampled
        // from a closed device meanwhile.
        statusBar()->showMessage(QStringLiteral("The computer is being shut down."));
        return;
    }
    // Refused (no permission, or the system would not): open the device
    // again and go on watching.
    corvane::Result<void> opened;
    device_->RunBlocking([this, &opened] { opened = OpenDevice(program_); });
    if (!opened) {
        std::fprintf(stderr, "%s\n", TerminalText(opened.error()).c_str());
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageCaption), Q(opened.error()), QMessageBox::Ok);
        box.exec();
        // Without the device there is nothing to watch: the program ends
        // through its event loop, as after a failed start.
        QCoreApplication::exit(1);
        return;
    }
    timer_->start();
    const QString refused = QStringLiteral("The system refused to power the computer off; sampling goes on.");
    std::fprintf(stderr, "corvmon: %s\n", refused.toLocal8Bit().constData());
    statusBar()->showMessage(refused);
    alerts_->NotifyProblem(QStringLiteral("The computer was not powered off"), refused);
}

}  // namespace corvmon::ui
