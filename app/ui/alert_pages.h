// The alerts' pages of the Preferences window: "Alerts" (desktop
// notifications, the alarm command) and "Shutdown" (the rows whose lasting
// warning powers the machine off, the delay, the countdown). Both show and
// store AlertPreferences (keys "alerts/..." and "shutdown/...").
#pragma once

#include "core/alert_preferences.h"
#include "core/settings.h"
#include "preferences_dialog.h"

#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace corvmon::ui {

class AlertsPage final : public PreferencesPage {
    Q_OBJECT
public:
    AlertsPage();
    void Load(const PreferenceValues &values) override;
    QString Problem() const override;
    void Store(PreferenceValues &values) const override;

private:
    QCheckBox *notifications_ = nullptr;
    QLineEdit *command_ = nullptr;
    QCheckBox *onClear_ = nullptr;
};

class ShutdownPage final : public PreferencesPage {
    Q_OBJECT
public:
    // The panel's rows, named as the settings file names them.
    explicit ShutdownPage(const SettingsModel &settings);
    // The sensor set's sensors (key and the name the window shows, with
    // its chip's heading), for AlertPreferences::shutdownSensors. A sensor
    // picked before that is not among them (its chip is gone) stays picked.
    struct SensorChoice {
        std::string key, caption;
    };
    explicit ShutdownPage(const std::vector<SensorChoice> &sensors);
    void Load(const PreferenceValues &values) override;
    QString Problem() const override;
    void Store(PreferenceValues &values) const override;

private:
    void Build(const QString &what);
    void Enable(bool on);

    bool sensors_ = false;         // the list holds sensors (keys), not rows
    QCheckBox *enabled_ = nullptr;
    QListWidget *rows_ = nullptr;  // one checkable item per row or sensor
    QSpinBox *delay_ = nullptr;
    QSpinBox *countdown_ = nullptr;
};

}  // namespace corvmon::ui
