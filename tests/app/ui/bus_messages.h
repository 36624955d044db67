// The calls dbus-monitor printed, for the tests that watch a notification
// daemon on a private session bus: one message as a header line and its
// arguments; and NotificationDaemon, the daemon and the recorder those
// tests run.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace paneltest {

struct BusMessage {
    QString header;
    QStringList body;
    bool Is(const char *kind, const char *member) const {
        return header.startsWith(QLatin1String(kind)) && header.endsWith(QLatin1String("member=") + member);
    }
    // The first argument of this type ("uint32 7" -> "7").
    QString First(const QString &type, int skip = 0) const {
        for (const QString &line : body) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(type + ' ') && skip-- == 0) return trimmed.mid(type.size() + 1);
        }
        return {};
    }
};

inline QList<BusMessage> Messages(const QString &log) {
    QList<BusMessage> messages;
    for (const QString &line : log.split('\n')) {
        if (line.isEmpty()) continue;
        if (!line.front().isSpace()) {
            messages.append(BusMessage{line, {}});
        } else if (!messages.isEmpty()) {
            messages.last().body << line;
        }
    }
    return messages;
}

// dunst, a real notification daemon, with an empty configuration of its
// own (no user's file is read), and dbus-monitor recording the calls to it,
// on the session bus the test runs with. Both are stopped when it goes.
class NotificationDaemon {
public:
    NotificationDaemon() = default;
    ~NotificationDaemon() { Stop(); }
    NotificationDaemon(const NotificationDaemon &) = delete;
    NotificationDaemon &operator=(const NotificationDaemon &) = delete;

    // Starts both (dunst's configuration file at `dunstrc`) and waits until
    // the daemon serves the bus.
    void Start(const QString &dunstrc) {
        QFile configuration(dunstrc);
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        configuration.close();
        monitor_.start("dbus-monitor", {"--session", "interface='org.freedesktop.Notifications'"});
        QVERIFY(monitor_.waitForStarted());
        dunst_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst_.start("dunst", {"-config", dunstrc});
        QVERIFY(dunst_.waitForStarted());
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered("org.freedesktop.Notifications"), 10000);
    }
    void Stop() {
        for (QProcess *process : {&dunst_, &monitor_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(5000);
        }
    }

    // The method calls and signals named `member` recorded since the start
    // or the last Forget.
    QList<BusMessage> Calls(const char *member) {
        log_ += QString::fromUtf8(monitor_.readAllStandardOutput());
        QList<BusMessage> found;
        for (const BusMessage &m : Messages(log_))
            if (m.Is("method call", member) || m.Is("signal", member)) found << m;
        return found;
    }
    // Leaves out of Calls everything recorded so far.
    void Forget() {
        monitor_.readAllStandardOutput();
        log_.clear();
    }

private:
    QProcess dunst_, monitor_;
    QString log_;
};

}  // namespace paneltest
