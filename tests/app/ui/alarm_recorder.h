// An alarm command for the tests: a shell script that appends one line per
// run to a file, "[arg][arg] slot|text|value|limit|unit|state", from its
// arguments and the CORVANE_* environment it was given.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace paneltest {

class AlarmRecorder {
public:
    AlarmRecorder() {
        QFile file(script());
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write("#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                   "  printf ' %s|%s|%s|%s|%s|%s\\n' \"$CORVANE_SLOT\" \"$CORVANE_TEXT\" \"$CORVANE_VALUE\" "
                   "\"$CORVANE_LIMIT\" \"$CORVANE_UNIT\" \"$CORVANE_STATE\"; } >> '" +
                   QFile::encodeName(record()) + "'\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString script() const { return dir_.filePath("alarm.sh"); }
    QString record() const { return dir_.filePath("alarm.log"); }
    // One line per run so far.
    QStringList Lines() const {
        QFile log(record());
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace paneltest
