// frmPreferences: the Preferences window, a page per feature.
//
// Each feature adds its own page (a PreferencesPage: it shows its keys'
// values, says why the values shown cannot be kept, and puts them back) to
// the dialog; the dialog writes the whole file when it is accepted and
// hands the values to the program (`saved`). A failed write is shown in a
// box and the window stays open with the user's values.
#pragma once

#include <QDialog>
#include <QWidget>

#include "core/preferences.h"

class QTabWidget;

namespace corvmon::ui {

class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Shows the stored values (a key that is missing shows its default).
    virtual void Load(const PreferenceValues &values) = 0;
    // Why the values shown cannot be kept, for a box; empty when they can.
    virtual QString Problem() const { return {}; }
    // Puts the values shown into `values`.
    virtual void Store(PreferenceValues &values) const = 0;
};

class PreferencesDialog final : public QDialog {
    Q_OBJECT
public:
    // `path`: the file written on accept; `values`: what it holds now.
    PreferencesDialog(QString path, PreferenceValues values);

    // Adds a page (the dialog owns it) and shows the values on it.
    void AddPage(PreferencesPage *page, const QString &title);
    QTabWidget *pages() const { return pages_; }

    void accept() override;

signals:
    // The file was written with these values.
    void saved(const corvmon::PreferenceValues &values);

private:
    QString path_;
    PreferenceValues values_;
    QTabWidget *pages_ = nullptr;
};

}  // namespace corvmon::ui
