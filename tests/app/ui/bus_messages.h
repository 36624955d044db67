// The calls dbus-monitor printed, for the tests that watch a notification
// daemon on a private session bus: one message as a header line and its
// arguments.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

}  // namespace paneltest
