// SensorHub: the sensor set as the windows share it.
//
// Owns the sensor set (over its source: the kernel), reads it once a
// second on the window thread (the kernel source bounds each chip's read,
// so a hung chip costs its bound once), records every reading in the
// set's history, keeps the warning list and the chips' headings, and says
// after each reading that it was read (`read`) and what the set reported
// (`messages`: chips gone and back, impossible readings, settings-file
// problems), each line once. The Sensors window, the History window and
// the alerts read the set through it; edits of a sensor's settings go
// through it too, so the file is saved and the change applies at once.
//
// Values are shown in the unit of the panel's settings (°C or °F, read at
// every use) with the user's decimal separator.
#pragma once

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

#include "core/sensor_history.h"
#include "core/sensor_warnings.h"
#include "core/settings.h"
#include "core/wall_clock.h"
#include "corvane/result.h"
#include "reading_columns.h"
#include "sensor_set.h"

class QTimer;

namespace corvmon::ui {

// The source of a machine where the kernel reports no sensor, or whose
// kernel source could not be opened: no chip, no sensor.
class NoSensors final : public corvane::sensors::Source {
public:
    std::string_view Origin() const override { return "kernel"; }
    corvane::sensors::Reading Read() override { return {}; }
};

class SensorHub final : public QObject {
    Q_OBJECT
public:
    // `settings` (for the unit) and `clock` (the history's times) must
    // outlive the hub. `settingsPath`: the sensors' settings file
    // (sensors.conf).
    SensorHub(std::unique_ptr<corvane::sensors::Source> source, std::string settingsPath,
              const SettingsModel &settings, const WallClock &clock, QObject *parent = nullptr);
    ~SensorHub() override;

    // Reads once now and then once a second.
    void Start();
    // A reading now, as the timer makes it (tests).
    void ReadNow();
    QTimer *timer() const { return timer_; }

    const corvane::sensors::SensorSet &set() const { return *set_; }
    const std::vector<corvane::sensors::Sensor> &sensors() const { return set_->sensors(); }
    const SensorHistory &history() const { return history_; }
    const SensorWarningList &warnings() const { return warnings_; }
    std::string_view Origin() const { return set_->Origin(); }

    // The heading of a chip ("nct6798 — mainboard"), by chip key.
    std::string HeadingOf(const std::string &chipKey) const;

    TemperatureUnit Unit() const;
    const std::string &DecimalPoint() const { return point_; }
    // The text of a sensor's warning, as listed and notified.
    std::string WarningTextOf(const corvane::sensors::Sensor &sensor) const;

    // Sets one sensor's settings: checked, saved atomically, applied at
    // once (the lines and the warnings follow at once too).
    corvane::Result<void> SetUserSettings(const std::string &key, const corvane::sensors::UserSettings &settings);

signals:
    // After each reading of the set, once it is in the history (never
    // after an edit): what the CSV log writes a line for.
    void recorded();
    // After each reading (and after an edit of the settings).
    void read();
    // Lines the set said since the last reading.
    void messages(const QStringList &lines);

private:
    void AfterReading();

    std::unique_ptr<corvane::sensors::SensorSet> set_;
    const SettingsModel &settings_;
    const WallClock &clock_;
    std::string point_;
    SensorHistory history_;
    SensorWarningList warnings_;
    std::map<std::string, std::string> headings_;  // by chip key
    bool historyFullTold_ = false;
    QTimer *timer_ = nullptr;
};

}  // namespace corvmon::ui
