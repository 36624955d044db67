// frmAbout: the About box. Not modal; its two texts are those of the
// settings file when the box was loaded.
#pragma once

#include <QDialog>

#include "core/settings.h"

namespace corvmon::ui {

class frmAbout final : public QDialog {
    Q_OBJECT
public:
    // Loads the box: ProductString = ProductTitle, CopyrightString = NoticeText,
    // and below them SourceString: what the sensors are read from, when given.
    explicit frmAbout(const SettingsModel &settings, const QString &source = QString());
};

}  // namespace corvmon::ui
