#include "alarm_runner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include "row_widgets.h"

namespace corvmon::ui {

QStringList AlarmRunner::Arguments(const QString &command) { return QProcess::splitCommand(command); }

QString AlarmRunner::Problem(const QString &command) {
    const QStringList arguments = Arguments(command);
    if (arguments.isEmpty()) return {};
    const QString program = arguments.first();
    if (!program.contains(QLatin1Char('/'))) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not found on the search path (PATH)").arg(program);
        return {};
    }
    const QFileInfo file(program);
    if (!file.exists()) return QStringLiteral("%1 does not exist").arg(program);
    if (!file.isFile() || !file.isExecutable()) return QStringLiteral("%1 is not an executable file").arg(program);
    return {};
}

AlarmRunner::AlarmRunner(platform::Clock &clock, QObject *parent)
    : QObject(parent), clock_(clock), rules_(clock), due_(new QTimer(this)) {
    due_->setObjectName(QStringLiteral("AlarmTimer"));
    due_->setSingleShot(true);
    connect(due_, &QTimer::timeout, this, &AlarmRunner::Update);
}

AlarmRunner::~AlarmRunner() { EndAll(); }

void AlarmRunner::EndAll() {
    due_->stop();
    // Nothing more starts: an ending command no longer hands over to the
    // one waiting for it.
    for (auto &[row, process] : processes_) {
        process->disconnect(this);
        Signal(process, AlarmStop::Terminate);
    }
    const QDeadlineTimer grace(static_cast<qint64>(kAlarmExitGraceMs));
    for (auto &[row, process] : processes_) process->waitForFinished(static_cast<int>(grace.remainingTime()));
    for (auto &[row, process] : processes_) {
        if (process->state() != QProcess::NotRunning) {
            Signal(process, AlarmStop::Kill);
            process->waitForFinished(static_cast<int>(kAlarmGraceMs));
        }
        // Reaped by now (waitForFinished).
        rules_.Forget(row);
        delete process;
    }
    processes_.clear();
}

void AlarmRunner::SetCommand(const QString &command) {
    command_ = command;
    failedCommand_.clear();
}

void AlarmRunner::Run(const AlertEvent &event) {
    if (Arguments(command_).isEmpty()) return;
    const AlarmDecision decision = rules_.Request(event);
    if (decision == AlarmDecision::Start) {
        Start(event);
    } else {
        emit report(Q(AlarmWaitMessage(event, decision)));
    }
    ArmAtDue(*due_, rules_.NextDue(), clock_);
}

void AlarmRunner::Start(const AlertEvent &event) {
    QStringList arguments = Arguments(command_);
    if (arguments.isEmpty()) {
        rules_.Forget(event.rowId);
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(arguments.takeFirst());
    process->setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A sensor's warning has no slot of the panel: its stable key instead.
    environment.insert(QStringLiteral("CORVANE_SLOT"), event.slot >= 0 ? QString::number(event.slot) : QString());
    environment.insert(QStringLiteral("CORVANE_SENSOR"), Q(event.sensorKey));
    environment.insert(QStringLiteral("CORVANE_TEXT"), Q(event.text));
    environment.insert(QStringLiteral("CORVANE_VALUE"), QString::fromStdString(event.value));
    environment.insert(QStringLiteral("CORVANE_LIMIT"), QString::fromStdString(event.limit));
    environment.insert(QStringLiteral("CORVANE_UNIT"), QString::fromStdString(event.unit));
    environment.insert(QStringLiteral("CORVANE_STATE"), event.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    process->setProcessEnvironment(environment);
    // The program does not read the monitor's input; its output goes where
    // the monitor's goes (never into a pipe nobody reads).
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_UNIX
    const pid_t monitor = ::getpid();
    // In the child before the program runs (async-signal-safe calls only):
    // a process group of its own, which the signals at the time limit and
    // at exit reach as a whole; on Linux, SIGTERM when the monitor dies.
    process->setChildProcessModifier([monitor] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The monitor died before the request was in place.
        if (::getppid() != monitor) ::_exit(127);
#else
        (void)monitor;
#endif
    });
#endif
    const int rowId = event.rowId;
    connect(process, &QProcess::finished, this, [this, rowId] { Ended(rowId); });
    process->start();
    if (!process->waitForStarted()) {
        const QString message = QStringLiteral("The alarm command could not be started: %1 (%2)")
                                    .arg(process->program(), process->errorString());
        process->disconnect(this);
        delete process;
        rules_.Forget(rowId);
        if (failedCommand_ == command_) return;
        failedCommand_ = command_;
        emit report(message);
        return;
    }
    failedCommand_.clear();
    processes_[rowId] = process;
}

void AlarmRunner::Ended(int rowId) {
    const auto found = processes_.find(rowId);
    if (found != processes_.end()) {
        // Deleted later: this runs inside the process's own signal.
        found->second->deleteLater();
        processes_.erase(found);
    }
    if (const std::optional<AlertEvent> next = rules_.Finished(rowId)) Start(*next);
    ArmAtDue(*due_, rules_.NextDue(), clock_);
}

void AlarmRunner::Update() {
    for (const AlarmSignal &signal : rules_.Update()) {
        const auto found = processes_.find(signal.rowId);
        if (found == processes_.end()) continue;
        Signal(found->second, signal.stop);
        emit report(Q(AlarmStopMessage(found->second->program().toStdString(), signal.stop)));
    }
    ArmAtDue(*due_, rules_.NextDue(), clock_);
}

void AlarmRunner::Signal(QProcess *process, AlarmStop stop) const {
    if (process->state() == QProcess::NotRunning) return;
#ifdef Q_OS_UNIX
    // The whole group: a shell script's own children too. The group exists
    // while its leader is not reaped, which QProcess does only after this.
    const auto pid = static_cast<pid_t>(process->processId());
    const int number = stop == AlarmStop::Terminate ? SIGTERM : SIGKILL;
    if (pid > 0 && ::kill(-pid, number) == 0) return;
    if (pid > 0) ::kill(pid, number);
#else
    if (stop == AlarmStop::Terminate)
        process->terminate();
    else
        process->kill();
#endif
}

void ArmAtDue(QTimer &timer, std::optional<std::uint64_t> due, platform::Clock &clock) {
    if (!due) {
        timer.stop();
        return;
    }
    const std::uint64_t now = clock.NowMilliseconds();
    const std::uint64_t wait = *due > now ? *due - now : 0;
    timer.start(static_cast<int>(std::min<std::uint64_t>(wait, 24u * 3600 * 1000)));
}

}  // namespace corvmon::ui
