// Alarm commands for the tests. AlarmRecorder: a shell script that appends
// one line per run to a file, "[arg][arg] slot|text|value|limit|unit|state",
// from its arguments and the CORVANE_* environment it was given.
// LingeringAlarm: a shell script that never ends by itself (it starts a
// long sleep and waits for it), recording each run's processes, and a look
// at them in /proc.
#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace paneltest {

class AlarmRecorder {
public:
    // `sensor`: the line names the sensor's key (CORVANE_SENSOR) in place
    // of the slot.
    explicit AlarmRecorder(bool sensor = false) {
        QFile file(script());
        if (!file.open(QIODevice::WriteOnly)) return;
        // The line is made first and written at once, so a reader never
        // sees half of it.
        const QByteArray who = sensor ? "\"$CORVANE_SENSOR\"" : "\"$CORVANE_SLOT\"";
        file.write("#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line[$a]\"; done\n"
                   "printf '%s %s|%s|%s|%s|%s|%s\\n' \"$line\" " + who + " \"$CORVANE_TEXT\" \"$CORVANE_VALUE\" "
                   "\"$CORVANE_LIMIT\" \"$CORVANE_UNIT\" \"$CORVANE_STATE\" >> '" +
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

class LingeringAlarm {
public:
    // With the argument "stubborn" the script and its sleep ignore SIGTERM.
    LingeringAlarm() {
        QFile file(script());
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write("#!/bin/sh\n[ \"$1\" = stubborn ] && trap '' TERM\nsleep 1000 &\n"
                   "echo \"$$ $! $CORVANE_SLOT $CORVANE_STATE\" >> '" +
                   QFile::encodeName(dir_.filePath("runs.log")) + "'\nwait\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The name the kernel gives the script's process (its file's name).
    static constexpr const char *kName = "linger.sh";
    QString script() const { return dir_.filePath(kName); }

    struct Run {
        int leader = 0;  // the script's process, the program's child
        int sleeper = 0;  // the sleep it started
        int slot = -1;
        QString state;
    };
    QList<Run> Runs() const {
        QList<Run> runs;
        QFile log(dir_.filePath("runs.log"));
        if (!log.open(QIODevice::ReadOnly)) return runs;
        for (const QString &line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(' ');
            if (f.size() == 4) runs << Run{f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3]};
        }
        return runs;
    }

    // /proc/<pid>/stat: the process's name and state ('Z': ended, not yet
    // reaped), or nothing when no such process exists.
    struct Process {
        QString name;
        QChar state;
    };
    static std::optional<Process> Look(int pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
        const QString text = QString::fromLatin1(stat.readAll());
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open || close + 2 >= text.size()) return std::nullopt;
        return Process{text.mid(open + 1, close - open - 1), text.at(close + 2)};
    }
    // The pid is a running process of that name (a reused pid is not).
    static bool Running(int pid, const QString &name) {
        const std::optional<Process> p = Look(pid);
        return p && p->name == name && p->state != 'Z';
    }
    // The script's process exists in any state: running or not reaped.
    static bool LeaderExists(int pid) {
        const std::optional<Process> p = Look(pid);
        return p && p->name == QLatin1String(kName);
    }
    // How many of the runs' scripts are running, and how many of their sleeps.
    int LeadersRunning(int slot = -1) const {
        int n = 0;
        for (const Run &r : Runs()) n += (slot < 0 || r.slot == slot) && Running(r.leader, kName);
        return n;
    }
    int SleepersRunning() const {
        int n = 0;
        for (const Run &r : Runs()) n += Running(r.sleeper, QStringLiteral("sleep"));
        return n;
    }
    // Scripts that ended but were not reaped.
    int LeadersLeft() const {
        int n = 0;
        for (const Run &r : Runs()) n += LeaderExists(r.leader) && !Running(r.leader, kName);
        return n;
    }

private:
    QTemporaryDir dir_;
};

}  // namespace paneltest
