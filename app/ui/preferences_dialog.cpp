#include "preferences_dialog.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/startup_messages.h"
#include "pictures.h"
#include "preferences_file.h"

namespace corvmon::ui {

PreferencesDialog::PreferencesDialog(QString path, PreferenceValues values)
    : QDialog(nullptr), path_(std::move(path)), values_(std::move(values)) {
    setObjectName(QStringLiteral("frmPreferences"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowIcon(WindowIcon());

    auto *layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PreferencePages"));
    layout->addWidget(pages_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);
    layout->addWidget(buttons);
}

void PreferencesDialog::AddPage(PreferencesPage *page, const QString &title) {
    page->Load(values_);
    pages_->addTab(page, title);
}

void PreferencesDialog::accept() {
    const auto complain = [this](const QString &text) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), text, QMessageBox::Ok, this);
        box.exec();
    };
    PreferenceValues values = values_;
    for (int k = 0; k < pages_->count(); ++k) {
        auto *page = static_cast<PreferencesPage *>(pages_->widget(k));
        if (const QString problem = page->Problem(); !problem.isEmpty()) {
            pages_->setCurrentIndex(k);
            return complain(problem);
        }
        page->Store(values);
    }
    QString error;
    if (!SavePreferences(path_, values, &error)) return complain(error);
    values_ = values;
    emit saved(values_);
    QDialog::accept();
}

}  // namespace corvmon::ui
