#include "log_page.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdio>

#include "core/log_preferences.h"
#include "row_widgets.h"

namespace corvmon::ui {

LogPage::LogPage(const QString &defaultDirectory, const QString &note) : defaultDirectory_(defaultDirectory) {
    setObjectName(QStringLiteral("LogPage"));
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
    connect(browse, &QPushButton::clicked, this, &LogPage::Browse);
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
    if (!note.isEmpty()) {
        auto *text = new QLabel(note, this);
        text->setObjectName(QStringLiteral("LogNote"));
        text->setWordWrap(true);
        form->addRow(text);
    }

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

void LogPage::Load(const PreferenceValues &values) { SetOptions(ReadLogOptions(values)); }

QString LogPage::Problem() const {
    const QString directory = directory_->text().trimmed();
    if (enabled_->isChecked() && !directory.isEmpty() && QDir::isRelativePath(directory))
        return QStringLiteral("The log directory must be a full path, starting with \"/\": ") + directory;
    return {};
}

void LogPage::Store(PreferenceValues &values) const { WriteLogOptions(Options(), values); }

void LogPage::SetOptions(const LogOptions &options) {
    enabled_->setChecked(options.enabled);
    const QString directory = QFile::decodeName(options.directory.c_str());
    directory_->setText(directory == defaultDirectory_ ? QString() : directory);
    keepDays_->setValue(options.keepDays);
}

LogOptions LogPage::Options() const {
    LogOptions options;
    options.enabled = enabled_->isChecked();
    const QString directory = QDir::cleanPath(directory_->text().trimmed());
    if (!directory_->text().trimmed().isEmpty() && directory != defaultDirectory_)
        options.directory = QFile::encodeName(directory).toStdString();
    options.keepDays = keepDays_->value();
    return options;
}

void LogPage::Browse() {
    const QString start = directory_->text().isEmpty() ? defaultDirectory_ : directory_->text();
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Directory of the CSV log"), start);
    if (!chosen.isEmpty()) directory_->setText(chosen);
}

QString LogProblemToTell(bool failingBefore, const corvane::Result<void> &written) {
    if (written || failingBefore) return {};
    std::fprintf(stderr, "corvmon: %s\n", written.error().c_str());
    return Q(written.error());
}

}  // namespace corvmon::ui
