// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus, over Qt D-Bus).
//
// Show sends Notify with urgency critical and remembers the number the
// service gives the notification; Close sends CloseNotification for it
// (at once, or as soon as the number arrives). Every call is asynchronous:
// the window thread never waits for the bus. Without a session bus, or
// with no notification service on it, nothing is shown and nothing fails.
// The program never starts a bus of its own (no X11 autolaunch): only a
// bus named by DBUS_SESSION_BUS_ADDRESS or the user's bus at
// $XDG_RUNTIME_DIR/bus is used, and only from the first notification on.
#pragma once

#include <QObject>
#include <QString>

#include <map>

namespace corvmon::ui {

class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    // Shows a notification for `key` (the program's own number for what it
    // is about, a warning's slot). `summary` is plain text; `body` is
    // escaped for the services that read markup there.
    void Show(int key, const QString &summary, const QString &body);
    // Closes the notification shown for `key`, if any.
    void Close(int key);

    // How many notifications the service has acknowledged so far.
    int acknowledged() const { return acknowledged_; }

signals:
    // A Notify call has been answered: `shown` when the service took it.
    void notifyAnswered(int key, bool shown);

private:
    bool BusAvailable();
    void SendClose(quint32 id);

    struct Call {
        int key = 0;
        bool closeWhenShown = false;
    };
    std::map<quint64, Call> calls_;  // Notify calls not answered yet, by their serial
    std::map<int, quint32> shown_;   // key -> the service's number
    quint64 nextCall_ = 0;
    int acknowledged_ = 0;
    int busChecked_ = -1;  // -1 not yet, 0 no bus, 1 bus
};

}  // namespace corvmon::ui
