#include "alarm_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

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

QString AlarmRunner::Run(const QString &command, const AlertEvent &event) {
    QStringList arguments = Arguments(command);
    if (arguments.isEmpty()) return {};
    QProcess process;
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_SLOT"), QString::number(event.slot));
    environment.insert(QStringLiteral("CORVANE_TEXT"), Q(event.text));
    environment.insert(QStringLiteral("CORVANE_VALUE"), QString::fromStdString(event.value));
    environment.insert(QStringLiteral("CORVANE_LIMIT"), QString::fromStdString(event.limit));
    environment.insert(QStringLiteral("CORVANE_UNIT"), QString::fromStdString(event.unit));
    environment.insert(QStringLiteral("CORVANE_STATE"), event.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    process.setProcessEnvironment(environment);
    // The program does not inherit the monitor's input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached()) {
        failedCommand_.clear();
        return {};
    }
    if (failedCommand_ == command) return {};
    failedCommand_ = command;
    return QStringLiteral("The alarm command could not be started: %1 (%2)")
        .arg(process.program(), process.errorString());
}

}  // namespace corvmon::ui
