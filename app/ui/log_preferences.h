// The CSV log's options as a page of the Preferences, and where they are
// stored: QSettings keys "log/enabled", "log/directory" and "log/keepDays"
// in the user's corvmon.conf ($XDG_CONFIG_HOME/corvane/, ~/.config/corvane/).
//
// LogPreferencesPage is a self-contained page (a check box, the directory
// with a "Browse…" button and the days to keep) that any dialog can hold:
// SetOptions fills it, Options reads it back.
//
// LogOptionsDialog shows the page on its own with OK and Cancel, from the
// Setting menu's "CSV lo&g…", until the Preferences window holds the page:
// then that window adds the page, calls WriteLogOptions when accepted and
// hands the result to Monpanel::ApplyLogOptions, and the dialog and its
// menu item go.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <string>

#include "core/csv_log.h"

class QCheckBox;
class QLineEdit;
class QSettings;
class QSpinBox;

namespace corvmon::ui {

inline constexpr const char *kLogEnabledKey = "log/enabled";
inline constexpr const char *kLogDirectoryKey = "log/directory";
inline constexpr const char *kLogKeepDaysKey = "log/keepDays";

// The user's preferences file for `configHome` (empty when it is).
QString PreferencesFile(const std::string &configHome);

// The options as stored (defaults for what is missing or out of range).
LogOptions ReadLogOptions(const QSettings &settings);
void WriteLogOptions(QSettings &settings, const LogOptions &options);

class LogPreferencesPage final : public QWidget {
    Q_OBJECT
public:
    // `defaultDirectory`: shown while the directory is left empty.
    explicit LogPreferencesPage(const QString &defaultDirectory, QWidget *parent = nullptr);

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

class LogOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    LogOptionsDialog(const LogOptions &options, const QString &defaultDirectory, QWidget *parent = nullptr);
    LogPreferencesPage *page() const { return page_; }

private:
    LogPreferencesPage *page_;
};

}  // namespace corvmon::ui
