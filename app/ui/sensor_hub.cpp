#include "sensor_hub.h"

#include <QLocale>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "chip_kind.h"
#include "core/sensor_presentation.h"
#include "row_widgets.h"

namespace corvmon::ui {

namespace {
constexpr int kReadingIntervalMs = 1000;
}

SensorHub::SensorHub(std::unique_ptr<corvane::sensors::Source> source, std::string settingsPath,
                     const SettingsModel &settings, const WallClock &clock, QObject *parent)
    : QObject(parent), settings_(settings), clock_(clock), point_(QLocale().decimalPoint().toStdString()) {
    corvane::sensors::SetOptions options;
    options.intervalMs = kReadingIntervalMs;
    options.settingsPath = std::move(settingsPath);
    set_ = std::make_unique<corvane::sensors::SensorSet>(std::move(source), options);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("SensorTimer"));
    timer_->setInterval(kReadingIntervalMs);
    connect(timer_, &QTimer::timeout, this, &SensorHub::ReadNow);
}

SensorHub::~SensorHub() = default;

void SensorHub::Start() {
    ReadNow();
    timer_->start();
}

void SensorHub::ReadNow() {
    set_->ReadNow();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count();
    const std::size_t refused = history_.Record(now, set_->sensors());
    if (refused > 0 && !historyFullTold_) {
        historyFullTold_ = true;
        emit messages({QStringLiteral("The history keeps %1 sensors; %2 more have no history.")
                           .arg(SensorHistory::kMaxSensors)
                           .arg(refused)});
    }
    emit recorded();
    AfterReading();
}

void SensorHub::AfterReading() {
    std::vector<corvane::sensors::ChipInfo> chips;
    for (const auto &chip : set_->chips()) chips.push_back(chip.info);
    const std::vector<std::string> headings = corvane::sensors::ChipHeadings(chips);
    headings_.clear();
    for (std::size_t i = 0; i < chips.size(); ++i) headings_[chips[i].key] = headings[i];
    warnings_.Update(set_->sensors(), [this](const corvane::sensors::Sensor &s) { return WarningTextOf(s); });
    QStringList lines;
    for (const std::string &line : set_->TakeMessages()) {
        std::fprintf(stderr, "corvmon: %s\n", line.c_str());
        lines << Q(line);
    }
    if (!lines.isEmpty()) emit messages(lines);
    emit read();
}

std::string SensorHub::HeadingOf(const std::string &chipKey) const {
    const auto found = headings_.find(chipKey);
    return found == headings_.end() ? chipKey : found->second;
}

TemperatureUnit SensorHub::Unit() const { return TemperatureUnitOf(settings_.current.TempUnit); }

std::string SensorHub::WarningTextOf(const corvane::sensors::Sensor &sensor) const {
    return SensorWarningText(sensor, HeadingOf(sensor.chipKey), Unit(), point_);
}

corvane::Result<void> SensorHub::SetUserSettings(const std::string &key,
                                                  const corvane::sensors::UserSettings &settings) {
    corvane::Result<void> done = set_->SetUserSettings(key, settings);
    if (done) AfterReading();
    return done;
}

}  // namespace corvmon::ui
