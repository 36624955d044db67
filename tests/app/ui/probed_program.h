// The real program run by a window test with window_probe.cpp preloaded:
// in a directory of the test's own, beside copies of the files it finds
// next to itself, with its own runtime directory, home and configuration
// home (nothing of the user's is read or written), under X (xcb) in the
// C.UTF-8 locale unless the test asks for other variables. It reads the
// probe's reports back and is stopped when it goes.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <functional>

#include "probe_dump.h"

namespace probetest {

// Runs a helper program (xdotool) and returns what it printed, empty when
// it did not end within ten seconds.
inline QString Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Compiles a comma-decimal locale of the test's own into `dir`
// (de_DE.UTF-8), so no system locale is needed: LOCPATH=dir, LANG=de_DE.UTF-8.
inline void MakeCommaLocale(const QString &dir) {
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    QVERIFY2(localedef.waitForFinished(60000), "localedef did not finish");
    QVERIFY2(QFile::exists(dir + "/de_DE.UTF-8/LC_NUMERIC"),
             qPrintable("localedef: " + QString::fromLocal8Bit(localedef.readAllStandardError())));
}

class ProbedProgram {
public:
    // `dir`: where the program and its files go; it must outlive this.
    explicit ProbedProgram(QString dir) : dir_(std::move(dir)) {}
    ~ProbedProgram() { Stop(); }
    ProbedProgram(const ProbedProgram &) = delete;
    ProbedProgram &operator=(const ProbedProgram &) = delete;

    // Copies `files` into the directory (the program first; a file there
    // already is kept) and makes runtime/ (the user's alone), probe/ and
    // home/.config/corvane/.
    void Prepare(const QStringList &files) {
        for (const QString &from : files) {
            const QString to = File(QFileInfo(from).fileName());
            if (!QFile::exists(to)) QVERIFY2(QFile::copy(from, to), qPrintable(from));
            // Writable by the test (a source may be read-only); the program
            // runnable.
            QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner |
                                          (from == files.first() ? QFile::ExeOwner : QFile::Permissions()));
        }
        program_ = File(QFileInfo(files.first()).fileName());
        QVERIFY(QDir(dir_).mkpath("runtime") && QDir(dir_).mkpath("probe") && QDir(dir_).mkpath("home/.config/corvane"));
        QFile::remove(File("probe/seq"));
        QFile::setPermissions(File("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Starts the program; `environment` goes over the test's own settings.
    void Start(const QMap<QString, QString> &environment) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANGUAGE", "LOCPATH", "QT_SCALE_FACTOR", "CORVANE_BOARD"})
            env.remove(name);
        env.insert("LANG", "C.UTF-8");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", File("runtime"));
        env.insert("HOME", File("home"));
        env.insert("XDG_CONFIG_HOME", File("home/.config"));
        env.insert("CORVMON_WINDOW_PROBE_OUT", File("probe"));
        env.insert("LD_PRELOAD", WINDOW_PROBE);
        // A sanitized program checks that its runtime comes first; the probe
        // is preloaded ahead of it on purpose.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
        environment_ = env;
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program_, {});
        QVERIFY(process_.waitForStarted(10000));
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString File(const QString &name) const { return dir_ + "/" + name; }
    bool Running() const { return process_.state() != QProcess::NotRunning; }

    // How many reports the probe has written.
    int Reports() const {
        QFile seq(File("probe/seq"));
        return seq.open(QIODevice::ReadOnly) ? seq.readAll().toInt() : 0;
    }

    // The first report after `after` reports that satisfies `ready`; an
    // empty one (and a warning) when the program ended or none came.
    Dump WaitForDump(int after, const std::function<bool(const Dump &)> &ready = {}) {
        Dump dump;
        const bool done = QTest::qWaitFor(
            [&] {
                if (!Running()) return true;
                if (Reports() <= after) return false;
                QFile file(File("probe/dump.tsv"));
                if (!file.open(QIODevice::ReadOnly)) return false;
                dump = ParseDump(file.readAll());
                return !ready || ready(dump);
            },
            30000);
        if (!done || !Running()) {
            qWarning("corvmon %s", Running() ? "sent no report in time" : "ended");
            return {};
        }
        return dump;
    }

    // The probe's pictures of `windows` as <shot dir>/<prefix>-<window>.png.
    void SaveShots(const QString &prefix, const QStringList &windows) const {
        for (const QString &window : windows) {
            const QString target = QString(CORVMON_SHOT_DIR "/%1-%2.png").arg(prefix, window);
            QFile::remove(target);
            QFile::copy(File(QString("probe/%1.png").arg(window)), target);
        }
    }

    // A second start of the program with the same environment (without the
    // probe): its exit status, or -1 when it did not end within ten seconds.
    int SecondStart() {
        QProcess second;
        QProcessEnvironment env = environment_;
        env.remove("LD_PRELOAD");
        second.setProcessEnvironment(env);
        second.start(program_, {});
        if (!second.waitForFinished(10000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

private:
    QString dir_;
    QString program_;
    QProcess process_;
    QProcessEnvironment environment_;
};

}  // namespace probetest
