#include "alert_pages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "alarm_runner.h"
#include "row_widgets.h"

namespace corvmon::ui {

namespace {
// Both pages read and write the whole struct: each changes only its part.
void StorePart(PreferenceValues &values, const std::function<void(AlertPreferences &)> &change) {
    AlertPreferences preferences = ReadAlertPreferences(values);
    change(preferences);
    WriteAlertPreferences(preferences, values);
}
}  // namespace

// ---------------------------------------------------------------------------
// Alerts

AlertsPage::AlertsPage() {
    setObjectName(QStringLiteral("AlertsPage"));
    auto *layout = new QVBoxLayout(this);
    notifications_ = new QCheckBox(QStringLiteral("Show a desktop &notification when a warning is raised"), this);
    notifications_->setObjectName(QStringLiteral("chkNotifications"));
    layout->addWidget(notifications_);

    auto *label = new QLabel(QStringLiteral("&Alarm command, run when a warning is raised:"), this);
    command_ = new QLineEdit(this);
    command_->setObjectName(QStringLiteral("txtAlarmCommand"));
    command_->setPlaceholderText(QStringLiteral("none"));
    label->setBuddy(command_);
    layout->addWidget(label);
    layout->addWidget(command_);
    onClear_ = new QCheckBox(QStringLiteral("Run it again when the warning &clears"), this);
    onClear_->setObjectName(QStringLiteral("chkAlarmOnClear"));
    layout->addWidget(onClear_);
    auto *help = new QLabel(
        QStringLiteral("A program and its arguments, started without a shell; double quotes keep words "
                       "with blanks together. It finds the warning in CORVANE_SLOT or CORVANE_SENSOR (the "
                       "sensor's key), CORVANE_TEXT, CORVANE_VALUE, CORVANE_LIMIT, CORVANE_UNIT and "
                       "CORVANE_STATE (raised or cleared). One alert per row or sensor per minute."),
        this);
    help->setObjectName(QStringLiteral("lblAlarmHelp"));
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addStretch(1);
}

void AlertsPage::Load(const PreferenceValues &values) {
    const AlertPreferences p = ReadAlertPreferences(values);
    notifications_->setChecked(p.notifications);
    command_->setText(QString::fromStdString(p.alarmCommand));
    onClear_->setChecked(p.alarmOnClear);
}

QString AlertsPage::Problem() const {
    const QString problem = AlarmRunner::Problem(command_->text());
    if (problem.isEmpty()) return {};
    return QStringLiteral("The alarm command cannot be started: %1.").arg(problem);
}

void AlertsPage::Store(PreferenceValues &values) const {
    StorePart(values, [this](AlertPreferences &p) {
        p.notifications = notifications_->isChecked();
        p.alarmCommand = command_->text().trimmed().toStdString();
        p.alarmOnClear = onClear_->isChecked();
    });
}

// ---------------------------------------------------------------------------
// Shutdown

ShutdownPage::ShutdownPage(const SettingsModel &settings) {
    Build(QStringLiteral("rows"));
    for (const AlertRow &row : AlertRows()) {
        auto *item = new QListWidgetItem(Q(AlertRowCaption(settings, row)), rows_);
        item->setData(Qt::UserRole, row.rowId);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

ShutdownPage::ShutdownPage(const std::vector<SensorChoice> &sensors) : sensors_(true) {
    Build(QStringLiteral("sensors"));
    for (const SensorChoice &sensor : sensors) {
        auto *item = new QListWidgetItem(Q(sensor.caption), rows_);
        item->setData(Qt::UserRole, Q(sensor.key));
        item->setToolTip(Q(sensor.key));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void ShutdownPage::Build(const QString &what) {
    setObjectName(QStringLiteral("ShutdownPage"));
    auto *layout = new QVBoxLayout(this);
    enabled_ = new QCheckBox(QStringLiteral("&Power the computer off when a warning of these %1 lasts:").arg(what), this);
    enabled_->setObjectName(QStringLiteral("chkShutdown"));
    layout->addWidget(enabled_);
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("lstShutdownRows"));
    layout->addWidget(rows_, 1);

    auto *form = new QFormLayout;
    const auto seconds = [this](const char *name, int low, int high) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(low, high);
        box->setSuffix(QStringLiteral(" s"));
        return box;
    };
    delay_ = seconds("spnShutdownDelay", kShutdownDelayMin, kShutdownDelayMax);
    countdown_ = seconds("spnCountdown", kCountdownMin, kCountdownMax);
    form->addRow(QStringLiteral("The warning has &lasted:"), delay_);
    form->addRow(QStringLiteral("Count&down before powering off:"), countdown_);
    layout->addLayout(form);
    auto *help = new QLabel(QStringLiteral("The countdown window offers \"Shut down now\" and \"Cancel\"; "
                                           "it ends by itself when the warnings clear."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    connect(enabled_, &QCheckBox::toggled, this, &ShutdownPage::Enable);
}

void ShutdownPage::Enable(bool on) {
    rows_->setEnabled(on);
    delay_->setEnabled(on);
    countdown_->setEnabled(on);
}

void ShutdownPage::Load(const PreferenceValues &values) {
    const AlertPreferences p = ReadAlertPreferences(values);
    enabled_->setChecked(p.shutdown);
    Enable(p.shutdown);
    if (sensors_) {
        // A sensor picked before whose chip is not here now stays picked.
        for (const std::string &key : p.shutdownSensors) {
            bool listed = false;
            for (int k = 0; k < rows_->count(); ++k) listed = listed || rows_->item(k)->data(Qt::UserRole).toString() == Q(key);
            if (listed) continue;
            auto *item = new QListWidgetItem(Q(key) + QStringLiteral(" (not present now)"), rows_);
            item->setData(Qt::UserRole, Q(key));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        }
    }
    for (int k = 0; k < rows_->count(); ++k) {
        QListWidgetItem *item = rows_->item(k);
        const QVariant id = item->data(Qt::UserRole);
        const bool picked =
            sensors_ ? std::count(p.shutdownSensors.begin(), p.shutdownSensors.end(), id.toString().toStdString()) > 0
                     : std::count(p.shutdownRows.begin(), p.shutdownRows.end(), id.toInt()) > 0;
        item->setCheckState(picked ? Qt::Checked : Qt::Unchecked);
    }
    delay_->setValue(p.shutdownDelaySeconds);
    countdown_->setValue(p.countdownSeconds);
}

QString ShutdownPage::Problem() const {
    if (!enabled_->isChecked()) return {};
    for (int k = 0; k < rows_->count(); ++k) {
        if (rows_->item(k)->checkState() == Qt::Checked) return {};
    }
    return QStringLiteral("Pick at least one %1 whose lasting warning powers the computer off, "
                          "or switch the shutdown off.")
        .arg(sensors_ ? QStringLiteral("sensor") : QStringLiteral("row"));
}

void ShutdownPage::Store(PreferenceValues &values) const {
    StorePart(values, [this](AlertPreferences &p) {
        p.shutdown = enabled_->isChecked();
        // Each page keeps to its own list: the panel's rows or the sensors.
        if (sensors_) {
            p.shutdownSensors.clear();
        } else {
            p.shutdownRows.clear();
        }
        for (int k = 0; k < rows_->count(); ++k) {
            if (rows_->item(k)->checkState() != Qt::Checked) continue;
            const QVariant id = rows_->item(k)->data(Qt::UserRole);
            if (sensors_) {
                p.shutdownSensors.push_back(id.toString().toStdString());
            } else {
                p.shutdownRows.push_back(id.toInt());
            }
        }
        p.shutdownDelaySeconds = delay_->value();
        p.countdownSeconds = countdown_->value();
    });
}

}  // namespace corvmon::ui
