// The user's alarm command, started for a raised (or cleared) warning.
//
// The command is split like a command line (QProcess::splitCommand: blanks
// separate words, double quotes group them) and started with that argument
// vector, never through a shell, so nothing in a warning's text or a
// reading can change what runs. The details go in the environment:
// CORVANE_SLOT (the panel's warning slot; empty for a sensor's warning),
// CORVANE_SENSOR (the sensor's stable key; empty for the panel's),
// CORVANE_TEXT, CORVANE_VALUE, CORVANE_LIMIT, CORVANE_UNIT and
// CORVANE_STATE (raised or cleared).
//
// The commands are the program's own children, tracked by the core's
// AlarmCommands: at most one runs per row (a request while it runs waits
// for it, the newest only), and one that runs past the time limit is
// asked to stop and then ended. Each command runs in a process group of
// its own, so the signals reach whatever it started too; it is reaped when
// it ends (QProcess). Every command still running is ended when the
// program ends (EndAll: at the exit commands, which end the process without
// destructors, and when the runner is destroyed). On Linux a command is
// also sent SIGTERM when the program dies without that (the parent-death
// signal; it reaches the command, not what the command started). Its
// output goes where the program's goes; it reads nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

#include "core/alarm_commands.h"
#include "platform/clock.h"

class QProcess;
class QTimer;

namespace corvmon::ui {

// Starts `timer` (single-shot) to fire at `due` on `clock` (at once when it
// is past; at most a day ahead, the rest waited for by the next arming), or
// stops it when nothing is due. The alert features' one way of waiting for
// their rules' time: never a fixed beat.
void ArmAtDue(QTimer &timer, std::optional<std::uint64_t> due, platform::Clock &clock);

class AlarmRunner final : public QObject {
    Q_OBJECT
public:
    // The program and its arguments, or an empty list for a blank command.
    static QStringList Arguments(const QString &command);
    // Why the command cannot be started as it is, or empty when it can:
    // its program is not found (on the search path for a bare name) or is
    // not an executable file.
    static QString Problem(const QString &command);

    // `clock` (the alert rules' clock) must outlive the runner.
    explicit AlarmRunner(platform::Clock &clock, QObject *parent = nullptr);
    // Ends every command still running (EndAll).
    ~AlarmRunner() override;

    // The command later requests start. A command that failed before is
    // reported again if it fails again.
    void SetCommand(const QString &command);

    // Starts the command for `event`, or lets it wait for the row's
    // command that still runs (reported).
    void Run(const AlertEvent &event);
    // Signals the commands whose time is up; call it at NextDue() (a timer
    // of the runner's own does, on the real clock).
    void Update();
    std::optional<std::uint64_t> NextDue() const { return rules_.NextDue(); }

    std::size_t RunningCount() const { return rules_.RunningCount(); }

    // Ends every command still running, before the program ends: each is
    // asked to stop (its whole process group), those left after
    // kAlarmExitGraceMs are killed, all are reaped; requests waiting are
    // dropped.
    void EndAll();

signals:
    // Something the user should know: a command that could not be started
    // (once until it starts or the command is set again), a request that
    // waits, a command ended at the time limit.
    void report(const QString &message);

private:
    void Start(const AlertEvent &event);
    void Ended(int rowId);
    void Signal(QProcess *process, AlarmStop stop) const;

    platform::Clock &clock_;
    AlarmCommands rules_;
    QString command_;
    QString failedCommand_;                // the command whose failure was reported last
    std::map<int, QProcess *> processes_;  // by row: the command running for it
    QTimer *due_ = nullptr;
};

}  // namespace corvmon::ui
