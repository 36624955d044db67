// The user's alarm command, started for a raised (or cleared) warning.
//
// The command is split like a command line (QProcess::splitCommand: blanks
// separate words, double quotes group them) and started with that argument
// vector, never through a shell, so nothing in a warning's text or a
// reading can change what runs. The details go in the environment:
// CORVANE_SLOT, CORVANE_TEXT, CORVANE_VALUE, CORVANE_LIMIT, CORVANE_UNIT
// and CORVANE_STATE (raised or cleared). The program is started detached
// and never waited for; only its start is, which ends as soon as it runs.
#pragma once

#include <QString>
#include <QStringList>

#include "core/alert_rules.h"

namespace corvmon::ui {

class AlarmRunner {
public:
    // The program and its arguments, or an empty list for a blank command.
    static QStringList Arguments(const QString &command);
    // Why the command cannot be started as it is, or empty when it can:
    // its program is not found (on the search path for a bare name) or is
    // not an executable file.
    static QString Problem(const QString &command);

    // Starts the command for `event`. Returns the message to report when it
    // could not be started and this command's failure has not been
    // reported since it last started; empty otherwise.
    QString Run(const QString &command, const AlertEvent &event);

private:
    QString failedCommand_;  // the command whose failure was reported last
};

}  // namespace corvmon::ui
