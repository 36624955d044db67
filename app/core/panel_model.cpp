#include "panel_model.h"

#include <algorithm>
#include <cstdlib>

#include "panel_rules.h"

namespace corvmon {

namespace {
// A processor row (temperature or fan): rows 0 and 1 belong to the two
// processors and are sampled; the others are the design's hidden rows.
PanelRow &ProcessorRow(PanelRow &row, RowKind kind, int index, std::int16_t slot) {
    row.kind = kind;
    row.index = row.channel = index;
    row.processor = row.sampled = index < 2;
    row.slot = slot;
    return row;
}
}  // namespace

PanelModel::PanelModel(SettingsModel &settings, WarningListModel &warnings)
    : settings_(settings), warnings_(warnings) {
    for (int ch = 0; ch < kVoltageRows; ++ch) {
        PanelRow &row = rows_[VoltageId(ch)];
        row.kind = RowKind::Voltage;
        row.processor = ch < 2;
        row.index = row.processor ? ch : ch - 2;
        row.channel = ch;
        row.slot = VoltSlot(ch);
    }
    for (int i = 0; i < kTemperatureRows; ++i)
        ProcessorRow(rows_[TemperatureId(i)], RowKind::Temperature, i, TempSlot(i));
    for (int i = 0; i < kFanRows; ++i) {
        PanelRow &row = ProcessorRow(rows_[FanId(i)], RowKind::Fan, i, FanLowSlot(i));
        row.idleSlot = FanOffSlot(i);
        row.scaleMax = kFanStepMax;
    }
    for (std::size_t id = 0; id < rows_.size(); ++id) rows_[id].id = static_cast<int>(id);
}

void PanelModel::AddObserver(PanelObserver *observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void PanelModel::RemoveObserver(PanelObserver *observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void PanelModel::Notify(const PanelRow &row, RowChange change) {
    for (PanelObserver *observer : observers_) observer->RowChanged(row, change);
}

void PanelModel::RefreshWarnings(PanelRow &row) {
    row.warning = row.slot >= 0 && warnings_.IsActive(row.slot);
    row.idleWarning = row.idleSlot >= 0 && warnings_.IsActive(row.idleSlot);
}

// ---------------------------------------------------------------------------
// Set-up

void PanelModel::SetupVoltageRows() {
    for (int ch = 0; ch < kVoltageRows; ++ch) {
        PanelRow &row = rows_[VoltageId(ch)];
        const VoltageRowPlan plan = PlanVoltageRow(settings_, ch, decimalPoint_);
        row.scaleMin = plan.sliderMin;
        row.scaleMax = plan.sliderMax;
        row.lowLimit = plan.lowValue;
        row.highLimit = plan.highValue;
        row.bandStart = plan.lowValue;
        row.bandLength = plan.highValue - plan.lowValue;
        row.position = row.bandStart;
        row.lowBoundText = plan.lowBoundText;
        row.highBoundText = plan.highBoundText;
        row.lowLimitText = plan.lowLimitText;
        row.highLimitText = plan.highLimitText;
        Notify(row, RowChange::Limits);
    }
}

void PanelModel::SetupFanRows(const FanProbe &probe) {
    for (int i = 0; i < 2; ++i) {
        PanelRow &row = rows_[FanId(i)];
        float &limit = settings_.current.FanLoLimit[static_cast<std::size_t>(i)];
        const std::int32_t s = probe.speed[static_cast<std::size_t>(i)];
        // The row's own change of its limit control is not the user's.
        fanReady_ = false;
        if (s <= 0) {
            // Not turning: the control is parked at 1 and disabled; the
            // stored limit is kept for when the fan turns again. The status
            // colour stays as it was.
            row.lowLimit = 1;
            row.limitEnabled = false;
            row.lowLimitText = "0";
            row.statusText = kFanOffText;
            row.state = RowState::Off;
            warnings_.ShowWarning(row.idleSlot);
        } else {
            row.limitEnabled = true;
            row.lowLimit = FanLimitStep(limit);
            limit = static_cast<float>(row.lowLimit * kFanStepRpm);
            row.lowLimitText = NumberText(limit);
            row.statusText = NumberText(s);
            row.state = RowState::Reading;
            warnings_.CloseWarning(row.idleSlot);
        }
        RefreshWarnings(row);
        Notify(row, RowChange::Limits);
        fanReady_ = true;
    }
}

void PanelModel::SetupTemperatureRows() {
    for (int i = 0; i < 2; ++i) SetupTemperatureRow(i, false);
}

void PanelModel::RebuildTemperatureRows() {
    panelReady_ = false;
    for (int i = 0; i < kTemperatureRows; ++i) SetupTemperatureRow(i, true);
    panelReady_ = true;
}

void PanelModel::SetupTemperatureRow(int index, bool boundsFromLabels) {
    PanelRow &row = rows_[TemperatureId(index)];
    const TemperatureRowPlan plan = PlanTemperatureRow(settings_, index, decimalPoint_, boundsFromLabels);
    row.scaleMin = plan.sliderMin;
    row.scaleMax = plan.sliderMax;
    row.highLimit = plan.limitValue;
    row.bandStart = plan.selectionStart;
    row.bandLength = plan.selectionLength;
    row.position = row.bandStart;
    row.highBoundText = plan.highBoundText;
    row.lowBoundText = plan.lowBoundText;
    row.highLimitText = plan.highLimitText;
    row.unitText = plan.unitText;
    Notify(row, RowChange::Limits);
}

// ---------------------------------------------------------------------------
// Limit changes

void PanelModel::VoltageLowLimitChanged(int channel, std::int32_t value) {
    VoltageLimitChanged(channel, value, false);
}

void PanelModel::VoltageHighLimitChanged(int channel, std::int32_t value) {
    VoltageLimitChanged(channel, value, true);
}

void PanelModel::VoltageLimitChanged(int channel, std::int32_t value, bool high) {
    if (!panelReady_) return;
    PanelRow &row = rows_[VoltageId(channel)];
    // Each limit runs between its bound and the other limit: they may meet
    // but never cross.
    std::int32_t &limit = high ? row.highLimit : row.lowLimit;
    limit = high ? std::clamp(value, row.lowLimit, row.scaleMax) : std::clamp(value, row.scaleMin, row.highLimit);
    row.bandStart = row.lowLimit;
    row.bandLength = std::abs(row.highLimit - row.lowLimit);
    const double volts = static_cast<double>(limit) / kVoltScale;
    (high ? row.highLimitText : row.lowLimitText) = FormatFixed(volts, 2, decimalPoint_);
    (high ? settings_.current.VHiLimit : settings_.current.VLoLimit)[static_cast<std::size_t>(channel)] = static_cast<float>(volts);
    Notify(row, RowChange::Limits);
}

void PanelModel::FanLimitChanged(int index, std::int32_t step) {
    if (!fanReady_) return;
    PanelRow &row = rows_[FanId(index)];
    row.lowLimit = std::clamp(step, std::int32_t{0}, kFanStepMax);
    float &limit = settings_.current.FanLoLimit[static_cast<std::size_t>(index)];
    limit = static_cast<float>(row.lowLimit * kFanStepRpm);
    row.lowLimitText = NumberText(limit);
    Notify(row, RowChange::Limits);
}

void PanelModel::TemperatureLimitChanged(int index, std::int32_t value) {
    if (!panelReady_) return;
    PanelRow &row = rows_[TemperatureId(index)];
    const auto i = static_cast<std::size_t>(index);
    const std::int16_t v = ClampInt16(std::clamp(value, row.scaleMin, row.scaleMax));
    const std::int16_t lo = RoundHalfEvenInt16(static_cast<double>(settings_.current.TLoBound[i]));
    row.highLimit = v;
    row.bandStart = lo;
    row.bandLength = v - lo;
    row.highLimitText = FormatFixed(v, 1, decimalPoint_);
    settings_.current.THiLimit[i] = v;
    Notify(row, RowChange::Limits);
}

// ---------------------------------------------------------------------------
// The passes

void PanelModel::Apply(PanelRow &row, const RowVerdict &verdict, RowState state) {
    row.statusText = verdict.text;
    row.state = state;
    // The warning is raised or cleared before the row takes its colour.
    if (verdict.warning == WarningAction::Raise) warnings_.ShowWarning(row.slot);
    if (verdict.warning == WarningAction::Clear) warnings_.CloseWarning(row.slot);
    row.red = verdict.red;
    RefreshWarnings(row);
    Notify(row, RowChange::Reading);
}

void PanelModel::ApplyFailed(PanelRow &row) {
    // Nothing is known: the slider keeps its place, the warnings theirs.
    Apply(row, RowVerdict{kFailedText, true, WarningAction::Leave}, RowState::Failed);
}

void PanelModel::ProcessVoltage(const TickReadings &readings) {
    for (int ch = 0; ch < kVoltageRows; ++ch) {
        PanelRow &row = rows_[VoltageId(ch)];
        if (readings.voltsFailed[static_cast<std::size_t>(ch)]) {
            ApplyFailed(row);
            continue;
        }
        const VoltageVerdict verdict = EvaluateVoltage(readings.volts[static_cast<std::size_t>(ch)],
                                                       row.processor, row.bandStart, row.bandLength,
                                                       decimalPoint_);
        // An absent processor's slider keeps its last position.
        if (!verdict.absent) row.position = verdict.position;
        Apply(row, verdict, verdict.absent ? RowState::NotAvailable : RowState::Reading);
    }
}

void PanelModel::ProcessFan(const TickReadings &readings) {
    for (int i = 0; i < 2; ++i) {
        const auto r = static_cast<std::size_t>(i);
        PanelRow &row = rows_[FanId(i)];
        if (readings.fanFailed[r]) {
            ApplyFailed(row);
            continue;
        }
        if (Voltage(i).state == RowState::NotAvailable) {
            Apply(row, RowVerdict{kNotAvailableText, true, WarningAction::Leave}, RowState::NotAvailable);
            continue;
        }
        if (!readings.fan[r]) continue;  // not read this tick: leave the row
        if (!row.limitEnabled) {
            // Not turning at its last set-up: both fans were re-probed. A
            // probe that read a failed fan sets nothing up.
            if (readings.probe[r] && !readings.fanFailed[0] && !readings.fanFailed[1])
                SetupFanRows(*readings.probe[r]);
            if (!row.limitEnabled) continue;
        }
        const std::int32_t rpm = *readings.fan[r];
        const FanVerdict verdict = EvaluateFan(rpm, settings_.current.FanLoLimit[r]);
        row.position = verdict.bar;
        const RowState state = rpm == 0 ? RowState::Low : rpm == -1 ? RowState::Off : RowState::Reading;
        Apply(row, verdict, state);
    }
}

void PanelModel::ProcessTemperature(const TickReadings &readings) {
    for (int i = 0; i < 2; ++i) {
        const auto r = static_cast<std::size_t>(i);
        PanelRow &row = rows_[TemperatureId(i)];
        if (readings.temperatureFailed[r]) {
            ApplyFailed(row);
            continue;
        }
        if (Voltage(i).state == RowState::NotAvailable) {
            Apply(row, RowVerdict{kNotAvailableText, true, WarningAction::Leave}, RowState::NotAvailable);
            continue;
        }
        if (!readings.temperature[r]) continue;
        const TemperatureVerdict verdict =
            EvaluateTemperature(readings.temperature[r]->celsius, readings.temperature[r]->fahrenheit,
                                settings_.current.TempUnit, row.bandStart, row.bandLength, decimalPoint_);
        row.position = verdict.value;
        Apply(row, verdict, RowState::Reading);
    }
}

}  // namespace corvmon
