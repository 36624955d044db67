#include "frm_temp_unit.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

#include "core/panel_model.h"
#include "core/panel_rules.h"

namespace corvmon::ui {

frmTempUnit::frmTempUnit(SettingsModel &settings, PanelModel &panel)
    : QDialog(nullptr), settings_(settings), panel_(panel) {
    setObjectName(QStringLiteral("frmTempUnit"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed dialog frame with only a close box and no task-bar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(QStringLiteral("Temperature Unit"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(10.5);
    setFont(font);
    // 2880 x 1440 twips (192 x 96 pixels), widened where the frame's
    // caption needs more at the dialog's font.
    auto *frame = new QGroupBox(QStringLiteral("Please select the temperature unit"), this);
    frame->setObjectName(QStringLiteral("UnitFrame"));
    const int frameWidth = std::max(180, frame->minimumSizeHint().width());
    const int width = frameWidth + 12;
    setFixedSize(width, 96);
    frame->setGeometry(6, 2, frameWidth, 62);
    celsius_ = new QRadioButton(QStringLiteral("Celsius"), frame);
    celsius_->setObjectName(QStringLiteral("rCelsius"));
    celsius_->setGeometry(16, 19, 150, 19);
    fahrenheit_ = new QRadioButton(QStringLiteral("Fahrenheit"), frame);
    fahrenheit_->setObjectName(QStringLiteral("rFahrenheit"));
    fahrenheit_->setGeometry(16, 39, 150, 19);

    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry((width - 60) / 2, 68, 60, 24);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &frmTempUnit::Command1_Click);

    // Load: the option that matches the unit in force.
    if (settings_.current.TempUnit == "C")
        celsius_->setChecked(true);
    else
        fahrenheit_->setChecked(true);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmTempUnit::Command1_Click() {
    // A unit already in force closes the dialog and changes nothing.
    if (ApplyUnitChoice(settings_, celsius_->isChecked())) panel_.RebuildTemperatureRows();
    close();
}

}  // namespace corvmon::ui
