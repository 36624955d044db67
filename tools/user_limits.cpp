#include "user_limits.h"

#include <array>

#include "panel_model.h"
#include "settings.h"
#include "warning_list.h"

namespace corvsense {

namespace {

using catalog::Input;
using catalog::Kind;

// The input of each sampled panel row of a kind, by the program's channel
// index (the order of corvmon::VoltMask, TempMask, FanMask).
template <std::size_t N>
constexpr std::array<Input, N> PanelInputs(Kind kind) {
    std::array<Input, N> inputs{};
    for (std::size_t i = 0; i < N; ++i) inputs[i] = *catalog::InputOfPanelRow(kind, static_cast<int>(i));
    return inputs;
}
constexpr auto kVoltageInputs = PanelInputs<corvmon::kVoltageRows>(Kind::Voltage);
constexpr auto kTemperatureInputs = PanelInputs<2>(Kind::Temperature);
constexpr auto kFanInputs = PanelInputs<2>(Kind::Fan);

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

corvane::Result<std::unique_ptr<UserLimits>> UserLimits::Load(const std::string &path) {
    auto panel = std::make_unique<Panel>();
    const auto read = corvmon::ReadSettings(path, panel->settings);
    if (!read) return corvane::Fail(read.error());
    return std::unique_ptr<UserLimits>(new UserLimits(std::move(panel)));
}

void UserLimits::Judge(const Snapshot &snapshot) {
    Panel &p = *panel_;
    for (std::size_t i = 0; i < kVoltageInputs.size(); ++i)
        p.volts[i] = PositionOf(snapshot.voltages, kVoltageInputs[i]);
    for (std::size_t i = 0; i < 2; ++i) {
        p.temperatures[i] = PositionOf(snapshot.temperatures, kTemperatureInputs[i]);
        p.fans[i] = PositionOf(snapshot.fans, kFanInputs[i]);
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
