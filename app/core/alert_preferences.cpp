#include "alert_preferences.h"

#include <algorithm>
#include <array>

#include "panel_model.h"
#include "sensor.h"

namespace corvmon {

namespace {

constexpr int VoltageRow(int channel) { return channel; }
constexpr int TemperatureRow(int index) { return kVoltageRows + index; }
constexpr int FanRow(int index) { return kVoltageRows + kTemperatureRows + index; }

// The settings' channel names: voltages 0-6, fans from 13, temperatures from 17.
constexpr std::array<std::size_t, kPanelRows> kChannelNameOf{0, 1, 2, 3, 4, 5, 6, 17, 18, 19, 13, 14, 15, 16};

constexpr std::array<AlertRow, 11> kAlertRows{{
    {"cpu1-vcore", VoltageRow(0)},
    {"cpu1-temperature", TemperatureRow(0)},
    {"cpu1-fan", FanRow(0)},
    {"cpu2-vcore", VoltageRow(1)},
    {"cpu2-temperature", TemperatureRow(1)},
    {"cpu2-fan", FanRow(1)},
    {"3.3v", VoltageRow(2)},
    {"5v", VoltageRow(3)},
    {"12v", VoltageRow(4)},
    {"-12v", VoltageRow(5)},
    {"1.5v", VoltageRow(6)},
}};

constexpr const char *kNotifications = "alerts/notifications";
constexpr const char *kAlarmCommand = "alerts/alarmCommand";
constexpr const char *kAlarmOnClear = "alerts/alarmOnClear";
constexpr const char *kShutdown = "shutdown/enabled";
constexpr const char *kShutdownRows = "shutdown/rows";
constexpr const char *kShutdownSensors = "shutdown/sensors";
constexpr const char *kShutdownDelay = "shutdown/delaySeconds";
constexpr const char *kCountdown = "shutdown/countdownSeconds";

}  // namespace

std::span<const AlertRow> AlertRows() { return kAlertRows; }

std::string AlertRowCaption(const SettingsModel &settings, const AlertRow &row) {
    const std::string &name = settings.ChannelName[kChannelNameOf[static_cast<std::size_t>(row.rowId)]];
    return name.empty() ? row.key : name;
}

AlertPreferences ReadAlertPreferences(const PreferenceValues &values) {
    const AlertPreferences defaults;
    AlertPreferences p;
    p.notifications = FlagValue(values, kNotifications, defaults.notifications);
    p.alarmCommand = values.Get(kAlarmCommand).value_or(defaults.alarmCommand);
    p.alarmOnClear = FlagValue(values, kAlarmOnClear, defaults.alarmOnClear);
    p.shutdown = FlagValue(values, kShutdown, defaults.shutdown);
    p.shutdownDelaySeconds =
        NumberValue(values, kShutdownDelay, kShutdownDelayMin, kShutdownDelayMax, defaults.shutdownDelaySeconds);
    p.countdownSeconds = NumberValue(values, kCountdown, kCountdownMin, kCountdownMax, defaults.countdownSeconds);
    // Row keys separated by commas (blanks around them allowed); unknown
    // keys are passed over.
    std::string rows;
    for (const char c : values.Get(kShutdownRows).value_or("")) {
        if (c != ' ' && c != '\t') rows += c;
    }
    rows = "," + rows + ",";
    for (const AlertRow &row : kAlertRows) {
        if (rows.find("," + std::string(row.key) + ",") != std::string::npos) p.shutdownRows.push_back(row.rowId);
    }
    std::string sensors = values.Get(kShutdownSensors).value_or("");
    for (std::size_t from = 0; from <= sensors.size();) {
        const std::size_t comma = std::min(sensors.find(',', from), sensors.size());
        std::string key = sensors.substr(from, comma - from);
        std::erase_if(key, [](char c) { return c == ' ' || c == '\t'; });
        const bool known = std::find(p.shutdownSensors.begin(), p.shutdownSensors.end(), key) != p.shutdownSensors.end();
        if (!known && corvane::sensors::SplitSensorKey(key, nullptr, nullptr)) p.shutdownSensors.push_back(key);
        from = comma + 1;
    }
    return p;
}

void WriteAlertPreferences(const AlertPreferences &p, PreferenceValues &values) {
    values.Set(kNotifications, FlagText(p.notifications));
    values.Set(kAlarmCommand, p.alarmCommand);
    values.Set(kAlarmOnClear, FlagText(p.alarmOnClear));
    values.Set(kShutdown, FlagText(p.shutdown));
    std::string rows;
    for (const AlertRow &row : kAlertRows) {
        if (std::find(p.shutdownRows.begin(), p.shutdownRows.end(), row.rowId) == p.shutdownRows.end()) continue;
        if (!rows.empty()) rows += ',';
        rows += row.key;
    }
    values.Set(kShutdownRows, rows);
    std::string sensors;
    for (const std::string &key : p.shutdownSensors) {
        if (!sensors.empty()) sensors += ',';
        sensors += key;
    }
    values.Set(kShutdownSensors, sensors);
    values.Set(kShutdownDelay, std::to_string(p.shutdownDelaySeconds));
    values.Set(kCountdown, std::to_string(p.countdownSeconds));
}

}  // namespace corvmon
