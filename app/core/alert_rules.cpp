#include "alert_rules.h"

#include <algorithm>

#include "evaluation.h"

namespace corvmon {

namespace {

// Whole degrees as the passes compare them, "0.0" as the row shows them.
std::string Degrees(std::int32_t value, const std::string &point) { return FormatFixed(value, 1, point); }
// Hundredths of a volt as volts, "0.00".
std::string Volts(std::int32_t value, const std::string &point) {
    return FormatFixed(static_cast<double>(value) / kVoltScale, 2, point);
}

bool Stopped(const PanelRow &row) { return row.state == RowState::Low || row.state == RowState::Off; }

}  // namespace

AlertRules::AlertRules(const PanelModel &panel, const SettingsModel &settings, platform::Clock &clock,
                       AlertSink &sink)
    : panel_(panel), settings_(settings), clock_(clock), sink_(sink) {}

void AlertRules::SetPreferences(const AlertPreferences &preferences) {
    preferences_ = preferences;
    // A shutdown switched off, or rows no longer picked, end a countdown.
    CheckShutdown(clock_.NowMilliseconds());
}

// ---------------------------------------------------------------------------
// What a warning says

AlertEvent AlertRules::Describe(const PanelRow &row, std::int16_t slot) const {
    AlertEvent event;
    event.slot = slot;
    event.rowId = row.id;
    event.text = settings_.WarnText[static_cast<std::size_t>(slot)];
    const std::string &point = panel_.DecimalPoint();
    switch (row.kind) {
    case RowKind::Voltage: {
        // The side the reading left the band on.
        const bool high = row.position > row.BandEnd();
        const std::int32_t limit = high ? row.highLimit : row.lowLimit;
        event.unit = "V";
        event.value = Volts(row.position, ".");
        event.limit = Volts(limit, ".");
        event.shownReading = row.statusText + " V";
        event.shownLimit = Volts(limit, point) + " V";
        break;
    }
    case RowKind::Temperature: {
        event.unit = settings_.current.TempUnit == "C" ? "C" : "F";
        const std::string degree = event.unit == "C" ? " \u00B0C" : " \u00B0F";
        event.value = Degrees(row.position, ".");
        event.limit = Degrees(row.highLimit, ".");
        event.shownReading = row.statusText + degree;
        event.shownLimit = Degrees(row.highLimit, point) + degree;
        break;
    }
    case RowKind::Fan: {
        // The stored limit: a row parked as not turning shows "0" beside its
        // control but keeps the user's limit for when the fan turns again.
        event.unit = "rpm";
        event.limit = std::to_string(RoundHalfEven(settings_.current.FanLoLimit[static_cast<std::size_t>(row.index)]));
        const bool stopped = slot == row.idleSlot || Stopped(row);
        event.value = stopped ? "0" : row.statusText;
        event.shownReading = stopped ? row.statusText : row.statusText + " rpm";
        event.shownLimit = event.limit + " rpm";
        break;
    }
    }
    return event;
}

// ---------------------------------------------------------------------------
// Raise and clear edges, one alert per row per minute

void AlertRules::RowChanged(const PanelRow &row, RowChange /*change*/) {
    if (row.id < 0 || row.id >= kPanelRows) return;
    const std::uint64_t now = clock_.NowMilliseconds();
    SlotEdge(row, 0, row.warning, now);
    SlotEdge(row, 1, row.idleWarning, now);

    // The lasting fault: since when a warning of the row has been raised
    // over readings that were taken. A failed reading leaves the warning
    // listed but never counts: the delay starts again at the next reading.
    RowState &state = rows_[static_cast<std::size_t>(row.id)];
    const auto before = state.faultSince;
    if (!row.warning && !row.idleWarning) {
        state.faultSince.reset();
        state.acknowledged = false;
    } else if (row.state == corvmon::RowState::Failed) {
        state.faultSince.reset();
    } else if (!state.faultSince) {
        state.faultSince = now;
    }
    if (state.faultSince != before) CheckShutdown(now);
}

void AlertRules::SlotEdge(const PanelRow &row, std::size_t which, bool active, std::uint64_t now) {
    RowState &state = rows_[static_cast<std::size_t>(row.id)];
    SlotState &slot = state.slotStates[which];
    if (slot.active == active) return;
    slot.active = active;

    if (active) {
        if (state.lastAlert && now - *state.lastAlert < kAlertIntervalMs) {
            slot.waitingSince = now;  // told when the row's minute is up
        } else {
            Tell(row, which, now);
        }
    } else {
        slot.waitingSince.reset();
        if (slot.alerted) {
            slot.alerted = false;
            AlertEvent cleared = slot.raise;
            cleared.raised = false;
            const AlertEvent current = Describe(row, cleared.slot);
            cleared.value = current.value;
            cleared.shownReading = current.shownReading;
            sink_.AlertCleared(cleared);
        }
    }
}

void AlertRules::Tell(const PanelRow &row, std::size_t which, std::uint64_t now) {
    RowState &state = rows_[static_cast<std::size_t>(row.id)];
    SlotState &slot = state.slotStates[which];
    slot.waitingSince.reset();
    slot.alerted = true;
    slot.raise = Describe(row, which == 0 ? row.slot : row.idleSlot);
    state.lastAlert = now;
    sink_.AlertRaised(slot.raise);
}

void AlertRules::DeliverWaiting(std::uint64_t now) {
    for (const PanelRow &row : panel_.Rows()) {
        RowState &state = rows_[static_cast<std::size_t>(row.id)];
        if (state.lastAlert && now - *state.lastAlert < kAlertIntervalMs) continue;
        // The one that has waited longest; any other waits another minute.
        std::optional<std::size_t> first;
        for (std::size_t k = 0; k < state.slotStates.size(); ++k) {
            const auto &since = state.slotStates[k].waitingSince;
            if (since && (!first || *since < *state.slotStates[*first].waitingSince)) first = k;
        }
        if (first) Tell(row, *first, now);
    }
}

// ---------------------------------------------------------------------------
// The lasting fault

bool AlertRules::Picked(int rowId) const {
    return preferences_.shutdown && std::find(preferences_.shutdownRows.begin(), preferences_.shutdownRows.end(),
                                              rowId) != preferences_.shutdownRows.end();
}

// When a picked row's fault will have lasted the delay.
std::optional<std::uint64_t> AlertRules::LastingSince(const RowState &state) const {
    if (!state.faultSince || state.acknowledged) return std::nullopt;
    return *state.faultSince + static_cast<std::uint64_t>(preferences_.shutdownDelaySeconds) * 1000;
}

void AlertRules::CheckShutdown(std::uint64_t now) {
    // The newest-raised warning among the rows whose fault has lasted.
    const std::string *reason = nullptr;
    std::uint64_t newest = 0;
    for (const PanelRow &row : panel_.Rows()) {
        const RowState &state = rows_[static_cast<std::size_t>(row.id)];
        const auto lasting = LastingSince(state);
        if (!Picked(row.id) || !lasting || now < *lasting) continue;
        if (reason && *state.faultSince < newest) continue;
        newest = *state.faultSince;
        const std::int16_t slot = state.slotStates[0].active ? row.slot : row.idleSlot;
        reason = &settings_.WarnText[static_cast<std::size_t>(slot)];
    }
    if (StepCountdown(countdownDeadline_, reason, now, preferences_.countdownSeconds, sink_)) ShutdownNow();
}

void AlertRules::AcknowledgeFaults() {
    for (RowState &state : rows_) {
        if (state.slotStates[0].active || state.slotStates[1].active) state.acknowledged = true;
    }
    countdownDeadline_.reset();
}

void AlertRules::CancelCountdown() {
    if (!countdownDeadline_) return;
    AcknowledgeFaults();
    sink_.CountdownEnded();
}

void AlertRules::ShutdownNow() {
    if (!countdownDeadline_) return;
    AcknowledgeFaults();
    sink_.PowerOffDue();
}

// ---------------------------------------------------------------------------
// The time

void AlertRules::Update() {
    const std::uint64_t now = clock_.NowMilliseconds();
    DeliverWaiting(now);
    CheckShutdown(now);
}

std::optional<std::uint64_t> AlertRules::NextDue() const {
    std::optional<std::uint64_t> due;
    const auto consider = [&due](std::uint64_t t) {
        if (!due || t < *due) due = t;
    };
    for (const PanelRow &row : panel_.Rows()) {
        const RowState &state = rows_[static_cast<std::size_t>(row.id)];
        for (const SlotState &slot : state.slotStates) {
            if (slot.waitingSince) consider(state.lastAlert.value_or(0) + kAlertIntervalMs);
        }
        if (!countdownDeadline_ && Picked(row.id)) {
            if (const auto lasting = LastingSince(state)) consider(*lasting);
        }
    }
    if (countdownDeadline_) consider(*countdownDeadline_);
    return due;
}

// ---------------------------------------------------------------------------

bool StepCountdown(std::optional<std::uint64_t> &deadline, const std::string *reason, std::uint64_t now,
                   int countdownSeconds, AlertSink &sink) {
    if (!deadline) {
        if (!reason) return false;
        deadline = now + static_cast<std::uint64_t>(countdownSeconds) * 1000;
        sink.CountdownStarted(*deadline, *reason);
        return false;
    }
    if (!reason) {
        deadline.reset();
        sink.CountdownEnded();
        return false;
    }
    return now >= *deadline;
}

std::string TrayTip(const WarningListModel &warnings, const std::string &dash) {
    const int count = warnings.WarnCount();
    if (count <= 0 || warnings.Items().empty()) return kTrayTip;
    return TrayTip(static_cast<std::size_t>(count), warnings.Items().back(), dash);
}

std::string TrayTip(std::size_t count, const std::string &newest, const std::string &dash) {
    if (count == 0) return kTrayTip;
    return std::string(kTrayTip) + " " + dash + " " + std::to_string(count) + (count == 1 ? " warning: " : " warnings: ") +
           newest;
}

}  // namespace corvmon
