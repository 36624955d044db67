#include "sensor_monitor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include "alert_controller.h"
#include "alert_pages.h"
#include "core/alert_preferences.h"
#include "core/log_preferences.h"
#include "core/panel_rules.h"
#include "core/sensor_preferences.h"
#include "core/settings_location.h"
#include "core/user_config.h"
#include "frm_about.h"
#include "log_page.h"
#include "preferences_dialog.h"
#include "preferences_file.h"
#include "row_widgets.h"
#include "sensor_history_window.h"
#include "sensor_hub.h"
#include "sensors_model.h"
#include "sensors_window.h"
#include "show_requests.h"
#include "start_at_login.h"
#include "tray_icon.h"
#include "user_settings.h"

namespace corvmon::ui {

using corvane::sensors::Kind;

SensorMonitor::SensorMonitor(ProgramContext &program, std::unique_ptr<corvane::sensors::Source> source,
                             Monpanel::TrayMode mode, platform::Clock &clock, const WallClock &wall)
    : QObject(nullptr), program_(program), clock_(clock), wall_(wall), trayMode_(mode) {
    if (trayMode_ == Monpanel::TrayMode::Auto)
        trayMode_ = QSystemTrayIcon::isSystemTrayAvailable() ? Monpanel::TrayMode::Tray : Monpanel::TrayMode::NoTray;
    preferencesPath_ = Q(PreferencesPath(program_.configHome));
    QString problem;
    preferences_ = LoadPreferences(preferencesPath_, &problem);

    // No configuration home (tests): no settings file.
    const std::string settings =
        program_.configHome.empty() ? std::string() : corvane::sensors::SettingsPathIn(program_.configHome);
    hub_ = std::make_unique<SensorHub>(std::move(source), settings, program_.settings, wall_);
    window_ = std::make_unique<SensorsWindow>(*hub_);
    window_->setWindowTitle(QStringLiteral("Sensors \u2014 %1").arg(Q(program_.settings.ProductTitle.empty()
                                                                          ? std::string("Zenthor")
                                                                          : program_.settings.ProductTitle)));
    if (!problem.isEmpty()) window_->ShowMessage(problem);
    window_->SetCloseHandler([this] { HideWindow(); });
    connect(window_.get(), &SensorsWindow::historyRequested, this,
            [this](const std::vector<std::string> &keys) { ShowHistory(keys); });
    connect(window_.get(), &SensorsWindow::shownChanged, this, [this](bool shown) {
        if (started_ && tray_->hasIcon()) RememberShown(shown);
    });

    alerts_ = new AlertController(*hub_, clock_, this);
    alerts_->SetPreferences(ReadAlertPreferences(preferences_));
    connect(alerts_, &AlertController::alarmReported, this,
            [this](const QString &message) { window_->ShowMessage(message, 30000); });
    connect(alerts_, &AlertController::powerOffDue, this, &SensorMonitor::PowerOff);

    ApplyLogOptions(ReadLogOptions(preferences_));
    connect(hub_.get(), &SensorHub::recorded, this, &SensorMonitor::WriteLog);

    tray_ = new TrayIcon(*window_, *alerts_, trayMode_ == Monpanel::TrayMode::Tray);
    tray_->SetSensorsWindow(true);
    connect(tray_, &TrayIcon::restoreRequested, this, &SensorMonitor::ShowWindow);
    connect(tray_, &TrayIcon::toggleRequested, this, &SensorMonitor::ToggleWindow);
    connect(tray_, &TrayIcon::exitRequested, this, &SensorMonitor::ExitCommand);
    BuildMenus();
}

SensorMonitor::~SensorMonitor() {
    // The icon shows the alerts' state; the windows read the hub.
    delete tray_;
    tray_ = nullptr;
    delete alerts_;
    alerts_ = nullptr;
    for (QWidget *w : std::initializer_list<QWidget *>{historyWindow_.data(), preferencesDialog_.data(), about_.data()})
        delete w;
    window_.reset();
    hub_.reset();
}

void SensorMonitor::BuildMenus() {
    QMenuBar *bar = window_->menuBar();
    auto *setting = new QMenu(QStringLiteral("&Setting"), bar);
    setting->setObjectName(QStringLiteral("mFile"));
    bar->insertMenu(window_->sensorMenu()->menuAction(), setting);

    QMenu *unit = setting->addMenu(QStringLiteral("&Temperature unit"));
    unit->setObjectName(QStringLiteral("mTemp"));
    auto *units = new QActionGroup(unit);
    celsius_ = unit->addAction(QStringLiteral("&Celsius"));
    celsius_->setObjectName(QStringLiteral("mCelsius"));
    fahrenheit_ = unit->addAction(QStringLiteral("&Fahrenheit"));
    fahrenheit_->setObjectName(QStringLiteral("mFahrenheit"));
    for (QAction *a : {celsius_, fahrenheit_}) {
        a->setCheckable(true);
        units->addAction(a);
    }
    (program_.settings.current.TempUnit == "C" ? celsius_ : fahrenheit_)->setChecked(true);
    connect(celsius_, &QAction::triggered, this, [this] { SetCelsius(true); });
    connect(fahrenheit_, &QAction::triggered, this, [this] { SetCelsius(false); });

    startAtLogin_ = AddStartAtLogin(setting, program_.configHome, window_.get());
    QAction *preferences = setting->addAction(QStringLiteral("&Preferences\u2026"));
    preferences->setObjectName(QStringLiteral("mPreferences"));
    connect(preferences, &QAction::triggered, this, &SensorMonitor::ShowPreferences);
    setting->addSeparator();
    QAction *exit = setting->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("mExit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, &SensorMonitor::ExitCommand);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mHelp"));
    QAction *about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mAbout"));
    connect(about, &QAction::triggered, this, &SensorMonitor::ShowAbout);

    // The icon's menu: the window's feature windows before "E&xit".
    const struct {
        const char *name, *text;
        std::function<void()> command;
    } items[] = {
        {"IconMenuHistory", "&History\u2026", [this] { ShowHistory(); }},
        {"IconMenuPreferences", "&Preferences\u2026", [this] { ShowPreferences(); }},
    };
    for (const auto &item : items) {
        auto *action = new QAction(QString::fromUtf8(item.text), tray_->menu());
        action->setObjectName(QLatin1String(item.name));
        connect(action, &QAction::triggered, this, item.command);
        tray_->menu()->insertAction(tray_->exitItem(), action);
    }
}

void SensorMonitor::Start() {
    hub_->Start();
    window_->FitToContents();
    if (!program_.startupProblem.empty()) window_->ShowMessage(Q(program_.startupProblem));
    const bool withIcon = tray_->hasIcon();
    const bool shown = !withIcon || SensorsWindowShownAtStart(preferences_);
    tray_->Add();
    if (shown) ShowWindow();
    started_ = true;
    if (withIcon) RememberShown(shown);
}

SensorHistoryWindow *SensorMonitor::historyWindow() const { return historyWindow_.data(); }

void SensorMonitor::ShowWindow() {
    tray_->CloseMenu();
    window_->show();
    if (window_->isMinimized()) window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void SensorMonitor::HideWindow() {
    if (tray_->hasIcon()) {
        window_->hide();
    } else {
        window_->showMinimized();
    }
}

void SensorMonitor::ToggleWindow() {
    if (window_->isVisible() && !window_->isMinimized()) {
        HideWindow();
    } else {
        ShowWindow();
    }
}

void SensorMonitor::RememberShown(bool shown) {
    if (preferences_.Get(kSensorsWindowShownKey) && SensorsWindowShownAtStart(preferences_) == shown) return;
    RememberSensorsWindowShown(shown, preferences_);
    QString error;
    if (!SavePreferences(preferencesPath_, preferences_, &error)) {
        std::fprintf(stderr, "corvmon: %s\n", error.toLocal8Bit().constData());
        window_->ShowMessage(error, 30000);
    }
}

void SensorMonitor::ShowHistory(const std::vector<std::string> &keys) {
    if (!historyWindow_) {
        historyWindow_ = new SensorHistoryWindow(*hub_, wall_);
        connect(historyWindow_, &SensorHistoryWindow::chosenChanged, this,
                [this] { historyKeys_ = historyWindow_->Chosen(); });
    }
    if (!keys.empty()) {
        historyWindow_->Choose(keys);
    } else if (!historyWindow_->isVisible()) {
        std::vector<std::string> chosen = historyKeys_;
        if (chosen.empty()) {
            // At first: every shown temperature.
            for (const auto &s : hub_->sensors())
                if (!s.hidden && s.kind == Kind::Temperature && s.value) chosen.push_back(s.key);
        }
        historyWindow_->Choose(chosen);
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void SensorMonitor::ShowPreferences() {
    if (preferencesDialog_) {
        preferencesDialog_->show();
        preferencesDialog_->raise();
        preferencesDialog_->activateWindow();
        return;
    }
    auto *dialog = new PreferencesDialog(preferencesPath_, preferences_);
    dialog->AddPage(new AlertsPage, QStringLiteral("Alerts"));
    std::vector<ShutdownPage::SensorChoice> choices;
    for (const auto &s : hub_->sensors()) {
        if (s.hidden || s.kind == Kind::Energy) continue;
        choices.push_back({s.key, s.name + " (" + hub_->HeadingOf(s.chipKey) + ")"});
    }
    dialog->AddPage(new ShutdownPage(choices), QStringLiteral("Shutdown"));
    dialog->AddPage(new LogPage(Q(DefaultLogDirectory(UserDataHome())),
                                QStringLiteral("A column for each sensor shown, headed by its key, as corvsense --csv "
                                               "writes it; temperatures in \u00B0C. When the sensors shown change, "
                                               "the day's log goes on in a file of its own (\u2026-2.csv).")),
                    QStringLiteral("Log"));
    connect(dialog, &PreferencesDialog::saved, this, &SensorMonitor::ApplyPreferences);
    preferencesDialog_ = dialog;
    dialog->show();
}

void SensorMonitor::ApplyPreferences(const PreferenceValues &values) {
    const bool shown = window_->isVisible();
    preferences_ = values;
    alerts_->SetPreferences(ReadAlertPreferences(values));
    // The log is reopened only when its options changed.
    if (const LogOptions log = ReadLogOptions(values); log != logOptions_) ApplyLogOptions(log);
    // The dialog wrote the values it was opened with.
    if (tray_->hasIcon()) RememberShown(shown);
    emit preferencesApplied(values);
}

void SensorMonitor::ApplyLogOptions(const LogOptions &options) {
    logOptions_ = options;
    log_.reset();
    log_ = OpenLog(options, UserDataHome(), wall_);
}

void SensorMonitor::WriteLog() {
    if (!log_) return;
    const bool failing = log_->Failing();
    const corvane::Result<void> written = log_->Write(wall_.Now(), hub_->set());
    if (const QString told = LogProblemToTell(failing, written); !told.isEmpty()) window_->ShowMessage(told, 30000);
}

void SensorMonitor::SetCelsius(bool celsius) {
    (celsius ? celsius_ : fahrenheit_)->setChecked(true);
    if (!ApplyUnitChoice(program_.settings, celsius)) return;
    // Kept with the panel's settings, where the unit lives.
    const corvane::Result<void> saved = SaveSettings(program_.settingsPath, program_.settings, program_.settingsOrigin);
    if (!saved) window_->ShowMessage(Q(saved.error()), 30000);
    hub_->ReadNow();
    if (historyWindow_) historyWindow_->Choose(historyWindow_->Chosen());
}

void SensorMonitor::ShowAbout() {
    if (about_) {
        about_->show();
        about_->raise();
        return;
    }
    about_ = new frmAbout(program_.settings, QStringLiteral("kernel sensors (libsensors)"));
    about_->show();
}

void SensorMonitor::ExitCommand() {
    hub_->timer()->stop();
    tray_->Remove();
    alerts_->EndAlarmCommands();
    endProgram_();
}

void SensorMonitor::PowerOff() {
    hub_->timer()->stop();
    std::int32_t accepted = 0;
    QString why;
    if (const corvane::Result<void> bound = program_.library.Bind(SensorFunction::ShutdownSystem); !bound) {
        why = Q(bound.error());
    } else {
        accepted = program_.library.ShutdownSystem();
    }
    if (accepted != 0) {
        window_->ShowMessage(QStringLiteral("The computer is being shut down."));
        return;
    }
    hub_->timer()->start();
    const QString refused = QStringLiteral("The system refused to power the computer off; watching goes on.") +
                            (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QStringLiteral(")"));
    std::fprintf(stderr, "corvmon: %s\n", refused.toLocal8Bit().constData());
    window_->ShowMessage(refused);
    alerts_->NotifyProblem(QStringLiteral("The computer was not powered off"), refused);
}

void SensorMonitor::ListenForShowRequests(const QString &path) {
    delete requests_;
    requests_ = new ShowRequests(path, this);
    if (!requests_->listening()) {
        std::fprintf(stderr, "corvmon: a second start cannot reach this one (%s)\n",
                     requests_->problem().toLocal8Bit().constData());
        return;
    }
    connect(requests_, &ShowRequests::showRequested, this, &SensorMonitor::ShowWindow);
}

}  // namespace corvmon::ui
