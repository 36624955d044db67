// The alerts' pages of the Preferences window: "Alerts" (desktop
// notifications, the alarm command) and "Shutdown" (the rows whose lasting
// warning powers the machine off, the delay, the countdown). Both show and
// store AlertPreferences (keys "alerts/..." and "shutdown/...").
#pragma once

#include "core/alert_preferences.h"
#include "core/settings.h"
#include "preferences_dialog.h"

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
    // The rows are named as the settings file names them.
    explicit ShutdownPage(const SettingsModel &settings);
    void Load(const PreferenceValues &values) override;
    QString Problem() const override;
    void Store(PreferenceValues &values) const override;

private:
    void Enable(bool on);

    QCheckBox *enabled_ = nullptr;
    QListWidget *rows_ = nullptr;  // one checkable item per AlertRows() entry
    QSpinBox *delay_ = nullptr;
    QSpinBox *countdown_ = nullptr;
};

}  // namespace corvmon::ui
