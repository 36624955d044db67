// frmTempUnit: the small dialog of "&Temperature unit". Not modal; the
// main window and its timer go on while it is open.
#pragma once

#include <QDialog>

class QRadioButton;

namespace corvmon {
class PanelModel;
struct SettingsModel;
}  // namespace corvmon

namespace corvmon::ui {

class frmTempUnit final : public QDialog {
    Q_OBJECT
public:
    // Loads the dialog: Celsius selected when the unit is exactly "C".
    // Both must outlive the dialog.
    frmTempUnit(SettingsModel &settings, PanelModel &panel);

    // "Ok": applies the choice (converting the temperatures when the unit
    // changes) and closes the dialog.
    void Command1_Click();

private:
    SettingsModel &settings_;
    PanelModel &panel_;
    QRadioButton *celsius_ = nullptr;
    QRadioButton *fahrenheit_ = nullptr;
};

}  // namespace corvmon::ui
