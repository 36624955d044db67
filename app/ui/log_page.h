// The CSV log's page of the Preferences window: a check box, the directory
// with a "Browse…" button (left empty: the default directory, shown as the
// field's placeholder) and the days to keep. Its keys are read and written
// by core/log_preferences.h.
#pragma once

#include <QString>

#include "core/csv_log.h"
#include "preferences_dialog.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace corvmon::ui {

class LogPage final : public PreferencesPage {
    Q_OBJECT
public:
    // `defaultDirectory`: shown while the directory is left empty.
    explicit LogPage(const QString &defaultDirectory);

    void Load(const PreferenceValues &values) override;
    QString Problem() const override;
    void Store(PreferenceValues &values) const override;

    void SetOptions(const LogOptions &options);
    // The directory is empty when it is left at the default.
    LogOptions Options() const;

private:
    void Browse();

    QString defaultDirectory_;
    QCheckBox *enabled_ = nullptr;
    QLineEdit *directory_ = nullptr;
    QSpinBox *keepDays_ = nullptr;
};

}  // namespace corvmon::ui
