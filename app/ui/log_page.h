// The CSV log's page of the Preferences window: a check box, the directory
// with a "Browse…" button (left empty: the default directory, shown as the
// field's placeholder) and the days to keep. Its keys are read and written
// by core/log_preferences.h. LogProblemToTell: what a window tells of a
// write of the log.
#pragma once

#include <QString>

#include "core/csv_log.h"
#include "corvane/result.h"
#include "preferences_dialog.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace corvmon::ui {

class LogPage final : public PreferencesPage {
    Q_OBJECT
public:
    // `defaultDirectory`: shown while the directory is left empty; `note`
    // (optional): what the log's columns are, below the fields.
    explicit LogPage(const QString &defaultDirectory, const QString &note = {});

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

// What to tell the user of a write of the log, once: its failure when the
// write before it had not failed (`failingBefore`: CsvLog::Failing() before
// the write), also written to standard error; else "". The log tries again
// at every tick, so a failure that goes on is not told again.
QString LogProblemToTell(bool failingBefore, const corvane::Result<void> &written);

}  // namespace corvmon::ui
