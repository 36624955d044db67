// frmSensorLimits: one sensor's limits, hold time and hysteresis.
//
// Four fields in the user's unit and decimal separator (empty: none, or
// the default, shown greyed in the field), the kernel's limits beside the
// user's, and what the sensor is judged by now. OK checks the fields
// (core/sensor_presentation.h: a limit outside what the sensor can read,
// low not below high, a hold time beyond an hour are refused, the reason
// shown in the dialog, which stays open) and saves them through the hub;
// "Use the kernel's" empties the four fields.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

namespace corvmon::ui {

class SensorHub;

class SensorLimitsDialog final : public QDialog {
    Q_OBJECT
public:
    // `hub` must outlive the dialog.
    SensorLimitsDialog(SensorHub &hub, std::string key, QWidget *parent = nullptr);

    const std::string &key() const { return key_; }
    void accept() override;

private:
    SensorHub &hub_;
    std::string key_;
    QLineEdit *low_ = nullptr;
    QLineEdit *high_ = nullptr;
    QLineEdit *hold_ = nullptr;
    QLineEdit *hysteresis_ = nullptr;
    QLabel *problem_ = nullptr;
};

}  // namespace corvmon::ui
