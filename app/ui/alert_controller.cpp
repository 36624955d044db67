#include "alert_controller.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "desktop_notifier.h"
#include "pictures.h"
#include "sensor_hub.h"
#include "row_widgets.h"
#include "shutdown_countdown.h"

namespace corvmon::ui {

namespace {
// The notification of a problem that is not a warning's.
constexpr int kProblemKey = -1;
}  // namespace

AlertController::AlertController(PanelModel &panel, const WarningListModel &warnings, const SettingsModel &settings,
                                 platform::Clock &clock, QObject *parent)
    : QObject(parent), panel_(&panel), warnings_(&warnings), clock_(clock) {
    AlertSink &sink = *this;
    panelRules_ = std::make_unique<AlertRules>(panel, settings, clock, sink);
    rules_ = panelRules_.get();
    Build();
    panel_->AddObserver(panelRules_.get());
}

AlertController::AlertController(SensorHub &hub, platform::Clock &clock, QObject *parent)
    : QObject(parent), hub_(&hub), clock_(clock) {
    AlertSink &sink = *this;
    sensorRules_ = std::make_unique<SensorAlertRules>(clock, sink, [this](const corvane::sensors::Sensor &sensor, int rowId) {
        return SensorAlertEvent(sensor, rowId, hub_->WarningTextOf(sensor), hub_->Unit(), hub_->DecimalPoint());
    });
    rules_ = sensorRules_.get();
    Build();
    connect(hub_, &SensorHub::read, this, [this] {
        sensorRules_->Observe(hub_->sensors());
        Update();
    });
}

void AlertController::Build() {
    notifier_ = new DesktopNotifier(this);
    alarm_ = new AlarmRunner(clock_, this);
    due_ = new QTimer(this);
    normalIcon_ = WindowIcon();
    warningIcon_ = WarningIcon();
    tip_ = QString::fromLatin1(kTrayTip);
    due_->setObjectName(QStringLiteral("AlertTimer"));
    due_->setSingleShot(true);
    connect(due_, &QTimer::timeout, this, &AlertController::Update);
    connect(alarm_, &AlarmRunner::report, this, [this](const QString &message) {
        std::fprintf(stderr, "corvmon: %s\n", message.toLocal8Bit().constData());
        emit alarmReported(message);
    });
}

AlertController::~AlertController() {
    if (panel_) panel_->RemoveObserver(panelRules_.get());
    if (countdown_) delete countdown_.data();
}

void AlertController::SetPreferences(const AlertPreferences &preferences) {
    rules_->SetPreferences(preferences);
    alarm_->SetCommand(QString::fromStdString(preferences.alarmCommand));
    ArmAtDue(*due_, rules_->NextDue(), clock_);
}

void AlertController::Update() {
    rules_->Update();
    alarm_->Update();
    bool warning = false;
    QString tip;
    if (warnings_) {
        warning = warnings_->WarnCount() > 0;
        tip = Q(TrayTip(*warnings_));
    } else {
        const auto &items = hub_->warnings().Items();
        warning = !items.empty();
        tip = Q(TrayTip(items.size(), items.empty() ? std::string() : items.back().text));
    }
    if (warning != warning_ || tip != tip_) {
        warning_ = warning;
        tip_ = tip;
        emit trayChanged();
    }
    ArmAtDue(*due_, rules_->NextDue(), clock_);
}

// ---------------------------------------------------------------------------
// Raised and cleared

void AlertController::AlertRaised(const AlertEvent &event) {
    if (rules_->Preferences().notifications) {
        notifier_->Show(NotificationKey(event), Q(event.text),
                        QStringLiteral("Reading: %1, limit: %2")
                            .arg(QString::fromStdString(event.shownReading), QString::fromStdString(event.shownLimit)));
    }
    alarm_->Run(event);
}

void AlertController::AlertCleared(const AlertEvent &event) {
    notifier_->Close(NotificationKey(event));
    if (rules_->Preferences().alarmOnClear) alarm_->Run(event);
}

void AlertController::NotifyProblem(const QString &summary, const QString &body) {
    if (rules_->Preferences().notifications) notifier_->Show(kProblemKey, summary, body);
}

// ---------------------------------------------------------------------------
// The countdown

void AlertController::CountdownStarted(std::uint64_t deadlineMs, const std::string &reason) {
    CloseCountdown();
    countdown_ = new ShutdownCountdown(Q(reason), deadlineMs, clock_);
    connect(countdown_, &ShutdownCountdown::cancelled, this, [this] { rules_->CancelCountdown(); });
    connect(countdown_, &ShutdownCountdown::shutDownNow, this, [this] { rules_->ShutdownNow(); });
    countdown_->show();
    countdown_->raise();
    countdown_->activateWindow();
    ArmAtDue(*due_, rules_->NextDue(), clock_);
}

void AlertController::CountdownEnded() {
    CloseCountdown();
    ArmAtDue(*due_, rules_->NextDue(), clock_);
}

void AlertController::PowerOffDue() {
    CloseCountdown();
    ArmAtDue(*due_, rules_->NextDue(), clock_);
    // Not in the middle of the passes (an edge may bring the time up): the
    // window powers off once the tick's evaluation has finished.
    QMetaObject::invokeMethod(this, &AlertController::powerOffDue, Qt::QueuedConnection);
}

void AlertController::CloseCountdown() {
    // Deleted later: this may run inside one of the window's own signals.
    if (countdown_) {
        countdown_->hide();
        countdown_->deleteLater();
        countdown_ = nullptr;
    }
}

}  // namespace corvmon::ui
