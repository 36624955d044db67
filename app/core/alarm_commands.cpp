#include "alarm_commands.h"

#include <algorithm>

namespace corvmon {

namespace {

std::string Seconds(std::uint64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

AlarmDecision AlarmCommands::Request(const AlertEvent &event) {
    Row &row = rows_[event.rowId];
    if (!row.running) {
        row = Row{};
        row.running = true;
        row.startedAt = clock_.NowMilliseconds();
        return AlarmDecision::Start;
    }
    const bool replaced = row.waiting.has_value();
    row.waiting = event;
    return replaced ? AlarmDecision::Replaces : AlarmDecision::Waits;
}

std::optional<AlertEvent> AlarmCommands::Finished(int rowId) {
    const auto found = rows_.find(rowId);
    if (found == rows_.end()) return std::nullopt;
    std::optional<AlertEvent> next = std::move(found->second.waiting);
    found->second = Row{};
    if (next) {
        found->second.running = true;
        found->second.startedAt = clock_.NowMilliseconds();
    }
    return next;
}

void AlarmCommands::Forget(int rowId) { rows_.erase(rowId); }

std::optional<std::uint64_t> AlarmCommands::Due(const Row &row) const {
    if (!row.running || row.killed) return std::nullopt;
    if (row.terminatedAt) return *row.terminatedAt + kAlarmGraceMs;
    return row.startedAt + kAlarmTimeLimitMs;
}

std::vector<AlarmSignal> AlarmCommands::Update() {
    const std::uint64_t now = clock_.NowMilliseconds();
    std::vector<AlarmSignal> due;
    for (auto &[id, row] : rows_) {
        const std::optional<std::uint64_t> at = Due(row);
        if (!at || now < *at) continue;
        if (row.terminatedAt) {
            row.killed = true;
            due.push_back({id, AlarmStop::Kill});
        } else {
            row.terminatedAt = now;
            due.push_back({id, AlarmStop::Terminate});
        }
    }
    return due;
}

std::optional<std::uint64_t> AlarmCommands::NextDue() const {
    std::optional<std::uint64_t> next;
    for (const auto &[id, row] : rows_) {
        const std::optional<std::uint64_t> at = Due(row);
        if (at && (!next || *at < *next)) next = at;
    }
    return next;
}

bool AlarmCommands::Running(int rowId) const {
    const auto found = rows_.find(rowId);
    return found != rows_.end() && found->second.running;
}

std::size_t AlarmCommands::RunningCount() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const auto &entry) { return entry.second.running; }));
}

const AlertEvent *AlarmCommands::Waiting(int rowId) const {
    const auto found = rows_.find(rowId);
    if (found == rows_.end() || !found->second.waiting) return nullptr;
    return &*found->second.waiting;
}

std::string AlarmWaitMessage(const AlertEvent &event, AlarmDecision decision) {
    std::string text = "The alarm command for this row is still running: the one for \"" + event.text + "\" (" +
                       (event.raised ? "raised" : "cleared") + ") starts when it ends";
    if (decision == AlarmDecision::Replaces) text += ", in place of the one that was waiting";
    return text;
}

std::string AlarmStopMessage(const std::string &program, AlarmStop stop) {
    if (stop == AlarmStop::Terminate)
        return "The alarm command ran longer than " + Seconds(kAlarmTimeLimitMs) + " and was asked to stop: " +
               program;
    return "The alarm command did not stop within " + Seconds(kAlarmGraceMs) + " and was killed: " + program;
}

}  // namespace corvmon
