#include "log_preferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace corvmon::ui {

QString PreferencesFile(const std::string &configHome) {
    if (configHome.empty()) return {};
    return QFile::decodeName(configHome.c_str()) + QStringLiteral("/corvane/corvmon.conf");
}

LogOptions ReadLogOptions(const QSettings &settings) {
    LogOptions options;
    options.enabled = settings.value(QLatin1String(kLogEnabledKey), false).toBool();
    options.directory = QFile::encodeName(settings.value(QLatin1String(kLogDirectoryKey)).toString()).toStdString();
    bool ok = false;
    const int days = settings.value(QLatin1String(kLogKeepDaysKey), kDefaultKeepDays).toInt(&ok);
    options.keepDays = ok ? std::clamp(days, kMinKeepDays, kMaxKeepDays) : kDefaultKeepDays;
    return options;
}

void WriteLogOptions(QSettings &settings, const LogOptions &options) {
    settings.setValue(QLatin1String(kLogEnabledKey), options.enabled);
    settings.setValue(QLatin1String(kLogDirectoryKey), QFile::decodeName(options.directory.c_str()));
    settings.setValue(QLatin1String(kLogKeepDaysKey), options.keepDays);
}

LogPreferencesPage::LogPreferencesPage(const QString &defaultDirectory, QWidget *parent)
    : QWidget(parent), defaultDirectory_(defaultDirectory) {
    setObjectName(QStringLiteral("LogPreferencesPage"));
    auto *form = new QFormLayout(this);
    enabled_ = new QCheckBox(QStringLiteral("&Write every reading to a CSV file, one file a day"), this);
    enabled_->setObjectName(QStringLiteral("LogEnabled"));
    form->addRow(enabled_);

    auto *row = new QHBoxLayout;
    directory_ = new QLineEdit(this);
    directory_->setObjectName(QStringLiteral("LogDirectory"));
    directory_->setPlaceholderText(defaultDirectory);
    directory_->setMinimumWidth(directory_->fontMetrics().horizontalAdvance(defaultDirectory) + 16);
    auto *browse = new QPushButton(QStringLiteral("&Browse…"), this);
    browse->setObjectName(QStringLiteral("LogBrowse"));
    connect(browse, &QPushButton::clicked, this, &LogPreferencesPage::Browse);
    row->addWidget(directory_, 1);
    row->addWidget(browse);
    auto *directoryLabel = new QLabel(QStringLiteral("&Directory:"), this);
    directoryLabel->setBuddy(directory_);
    form->addRow(directoryLabel, row);

    keepDays_ = new QSpinBox(this);
    keepDays_->setObjectName(QStringLiteral("LogKeepDays"));
    keepDays_->setRange(kMinKeepDays, kMaxKeepDays);
    keepDays_->setSuffix(QStringLiteral(" days"));
    auto *keepLabel = new QLabel(QStringLiteral("&Keep files for:"), this);
    keepLabel->setBuddy(keepDays_);
    form->addRow(keepLabel, keepDays_);

    // The directory and the days matter only while the log is on.
    const auto follow = [this, browse](bool on) {
        directory_->setEnabled(on);
        browse->setEnabled(on);
        keepDays_->setEnabled(on);
    };
    connect(enabled_, &QCheckBox::toggled, this, follow);
    SetOptions(LogOptions{});
    follow(false);
}

void LogPreferencesPage::SetOptions(const LogOptions &options) {
    enabled_->setChecked(options.enabled);
    const QString directory = QFile::decodeName(options.directory.c_str());
    directory_->setText(directory == defaultDirectory_ ? QString() : directory);
    keepDays_->setValue(options.keepDays);
}

LogOptions LogPreferencesPage::Options() const {
    LogOptions options;
    options.enabled = enabled_->isChecked();
    const QString directory = QDir::cleanPath(directory_->text().trimmed());
    if (!directory_->text().trimmed().isEmpty() && directory != defaultDirectory_)
        options.directory = QFile::encodeName(directory).toStdString();
    options.keepDays = keepDays_->value();
    return options;
}

void LogPreferencesPage::Browse() {
    const QString start = directory_->text().isEmpty() ? defaultDirectory_ : directory_->text();
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Directory of the CSV log"), start);
    if (!chosen.isEmpty()) directory_->setText(chosen);
}

LogOptionsDialog::LogOptionsDialog(const LogOptions &options, const QString &defaultDirectory, QWidget *parent)
    : QDialog(parent), page_(new LogPreferencesPage(defaultDirectory, this)) {
    setObjectName(QStringLiteral("LogOptionsDialog"));
    setWindowTitle(QStringLiteral("CSV log"));
    page_->SetOptions(options);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(page_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("LogOptionsButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace corvmon::ui
