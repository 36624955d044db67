// How many alarm commands may run, and for how long.
//
// Offers: AlarmCommands, the bookkeeping behind the user's alarm command,
// on an injectable monotonic clock. Each panel row has at most one command
// running. A command asked for while the row's command still runs waits
// and starts when that one ends; only the newest waits, so a newer request
// takes the place of one already waiting (which is dropped). A command
// still running kAlarmTimeLimitMs after its start is asked to stop
// (AlarmStop::Terminate) and, when it has not ended kAlarmGraceMs later,
// ended (AlarmStop::Kill). The program starts and signals the commands;
// these rules only say when. AlarmWaitMessage and AlarmStopMessage are the
// texts the status bar shows for it.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alert_rules.h"
#include "platform/clock.h"

namespace corvmon {

// An alarm command runs at most this long (one alert per row a minute: a
// row's command is normally done before its next raise).
inline constexpr std::uint64_t kAlarmTimeLimitMs = 60'000;
// After the request to stop, this long before it is ended without asking.
inline constexpr std::uint64_t kAlarmGraceMs = 5'000;
// When the program ends: every command is asked to stop, and those not
// ended this much later are ended without asking, so quitting is not held
// up by a command that ignores the request.
inline constexpr std::uint64_t kAlarmExitGraceMs = 1'000;

// What a request for a row's command comes to.
enum class AlarmDecision {
    Start,     // nothing runs for the row: start it now
    Waits,     // the row's command runs: this one starts when it ends
    Replaces,  // as Waits, and the one that was waiting is dropped
};

enum class AlarmStop {
    Terminate,  // ask it to stop (SIGTERM)
    Kill,       // end it (SIGKILL)
};

struct AlarmSignal {
    int rowId = -1;
    AlarmStop stop = AlarmStop::Terminate;
};

class AlarmCommands {
public:
    // `clock` must outlive the rules.
    explicit AlarmCommands(platform::Clock &clock) : clock_(clock) {}

    // A command is asked for `event` (its row: event.rowId). On Start the
    // row counts as running from now on: tell Finished once it has ended,
    // or Forget when it could not be started.
    AlarmDecision Request(const AlertEvent &event);
    // The row's command has ended (in whatever way). Returns the request
    // that waited for it, which now counts as running from now on (start
    // it; tell Finished or Forget as for Start).
    std::optional<AlertEvent> Finished(int rowId);
    // The row's command is gone and nothing starts after it: it could not
    // be started, or the program ended it on its way out. A request
    // waiting for it is dropped.
    void Forget(int rowId);

    // The signals that are due now: a Terminate for each command past the
    // time limit, a Kill for each one still running past the grace after
    // its Terminate. Each is given once.
    std::vector<AlarmSignal> Update();
    // When Update next has something to do (the clock's time); nothing
    // while no command runs that is still to be signalled.
    std::optional<std::uint64_t> NextDue() const;

    bool Running(int rowId) const;
    std::size_t RunningCount() const;
    const AlertEvent *Waiting(int rowId) const;

private:
    struct Row {
        bool running = false;
        std::uint64_t startedAt = 0;
        std::optional<std::uint64_t> terminatedAt;
        bool killed = false;
        std::optional<AlertEvent> waiting;
    };
    std::optional<std::uint64_t> Due(const Row &row) const;

    platform::Clock &clock_;
    std::map<int, Row> rows_;
};

// The status bar's text for a request that waits: "The alarm command for
// this row is still running: the one for "<text>" (raised) starts when it
// ends", with ", in place of the one that was waiting" for Replaces.
std::string AlarmWaitMessage(const AlertEvent &event, AlarmDecision decision);
// The status bar's text for a signalled command, naming its program:
// "The alarm command ran longer than 60 s and was asked to stop: <program>"
// or "The alarm command did not stop within 5 s and was killed: <program>".
std::string AlarmStopMessage(const std::string &program, AlarmStop stop);

}  // namespace corvmon
