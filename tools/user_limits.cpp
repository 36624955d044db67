#include "user_limits.h"

#include <array>
#include <string_view>

#include "panel_model.h"
#include "settings.h"
#include "warning_list.h"

namespace corvsense {

namespace {

// The snapshot channel of each sampled panel row, in the order of the
// program's mask tables (corvmon::VoltMask, TempMask, FanMask).
constexpr std::array<std::string_view, corvmon::kVoltageRows> kVoltageChannels{
    "CPU1 VCore", "CPU2 VCore", "+3.3V", "+5V", "+12V", "-12V", "Vinr0"};
constexpr std::array<std::string_view, 2> kTemperatureChannels{"CPU", "THR"};
constexpr std::array<std::string_view, 2> kFanChannels{"CPU", "CHA"};

template <typename Readings>
std::optional<std::size_t> IndexOf(const Readings &readings, std::string_view name) {
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (readings[i].name == name) return i;
    }
    return std::nullopt;
}

}  // namespace

struct UserLimits::Panel {
    corvmon::SettingsModel settings;
    corvmon::WarningListModel warnings{settings.WarnText};
    corvmon::PanelModel model{settings, warnings};
    bool setUp = false;
    // Where each row's channel sits in the snapshot (nullopt: not in it).
    std::array<std::optional<std::size_t>, corvmon::kVoltageRows> volts;
    std::array<std::optional<std::size_t>, 2> temperatures, fans;
};

UserLimits::UserLimits(std::unique_ptr<Panel> panel) : panel_(std::move(panel)) {}
UserLimits::~UserLimits() = default;

std::unique_ptr<UserLimits> UserLimits::Load(const std::string &path, std::string *error) {
    auto panel = std::make_unique<Panel>();
    const auto read = corvmon::ReadSettings(path, panel->settings);
    if (!read) {
        *error = read.error();
        return nullptr;
    }
    return std::unique_ptr<UserLimits>(new UserLimits(std::move(panel)));
}

void UserLimits::Judge(const Snapshot &snapshot) {
    Panel &p = *panel_;
    for (std::size_t i = 0; i < kVoltageChannels.size(); ++i)
        p.volts[i] = IndexOf(snapshot.voltages, kVoltageChannels[i]);
    for (std::size_t i = 0; i < 2; ++i) {
        p.temperatures[i] = IndexOf(snapshot.temperatures, kTemperatureChannels[i]);
        p.fans[i] = IndexOf(snapshot.fans, kFanChannels[i]);
    }
    auto fanSpeed = [&](std::size_t row) {
        return p.fans[row] ? snapshot.fans[*p.fans[row]].rpm : 0;
    };
    const corvmon::FanProbe probe{{fanSpeed(0), fanSpeed(1)}};
    if (!p.setUp) {
        p.model.SetupVoltageRows();
        p.model.SetupFanRows(probe);
        p.model.SetupTemperatureRows();
        p.model.SetPanelReady(true);
        p.setUp = true;
    }

    // The tick's readings as the device thread would have collected them:
    // an absent processor's fan and temperature are not read; a fan row that
    // was not turning at its last set-up re-probes both fans.
    corvmon::TickReadings tick;
    for (std::size_t i = 0; i < p.volts.size(); ++i)
        tick.volts[i] = p.volts[i] ? snapshot.voltages[*p.volts[i]].volts : 0.0f;
    const std::array<bool, 2> idle = p.model.FanRowsIdle();
    for (std::size_t row = 0; row < 2; ++row) {
        if (!corvmon::ProcessorPresent(tick, static_cast<int>(row))) continue;
        tick.fan[row] = fanSpeed(row);
        if (idle[row]) tick.probe[row] = probe;
        if (p.temperatures[row]) {
            const Degrees &d = snapshot.temperatures[*p.temperatures[row]].reading;
            tick.temperature[row] = corvmon::TickReadings::Temperature{d.celsius, d.fahrenheit};
        }
    }
    p.model.ProcessVoltage(tick);
    p.model.ProcessFan(tick);
    p.model.ProcessTemperature(tick);
}

std::vector<UserRow> UserLimits::Rows() const {
    const Panel &p = *panel_;
    std::vector<UserRow> rows;
    if (!p.setUp) return rows;
    for (int ch = 0; ch < corvmon::kVoltageRows; ++ch) {
        const auto index = p.volts[static_cast<std::size_t>(ch)];
        if (!index) continue;
        const corvmon::PanelRow &row = p.model.Voltage(ch);
        rows.push_back({ChannelKind::Voltage, *index,
                        static_cast<double>(row.bandStart) / corvmon::kVoltScale,
                        static_cast<double>(row.BandEnd()) / corvmon::kVoltScale, row.warning});
    }
    const bool celsius = p.settings.current.TempUnit == "C";
    for (int i = 0; i < 2; ++i) {
        const auto index = p.temperatures[static_cast<std::size_t>(i)];
        if (!index) continue;
        const corvmon::PanelRow &row = p.model.Temperature(i);
        const double high = static_cast<double>(row.BandEnd());
        rows.push_back({ChannelKind::Temperature, *index, std::nullopt,
                        celsius ? high : (high - 32) * 5 / 9, row.warning});
    }
    for (int i = 0; i < 2; ++i) {
        const auto index = p.fans[static_cast<std::size_t>(i)];
        if (!index) continue;
        const corvmon::PanelRow &row = p.model.Fan(i);
        rows.push_back({ChannelKind::Fan, *index,
                        static_cast<double>(p.settings.current.FanLoLimit[static_cast<std::size_t>(i)]),
                        std::nullopt, row.warning || row.idleWarning});
    }
    return rows;
}

}  // namespace corvsense
