#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

#include "alert_rules.h"

namespace corvmon::ui {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr uchar kUrgencyCritical = 2;
}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

bool DesktopNotifier::BusAvailable() {
    if (busChecked_ < 0) {
        // Only a bus that is there already: with neither an address nor
        // the user's bus socket the bus library would try to launch one.
        bool there = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!there && !runtime.isEmpty()) {
            const QFileInfo socket(runtime + QStringLiteral("/bus"));
            there = socket.exists() && !socket.isDir() && !socket.isFile();
        }
        busChecked_ = there && QDBusConnection::sessionBus().isConnected() ? 1 : 0;
    }
    return busChecked_ == 1;
}

void DesktopNotifier::Show(int key, const QString &summary, const QString &body) {
    if (!BusAvailable()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
    hints.insert(QStringLiteral("category"), QStringLiteral("device.error"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.corvane.corvmon"));
    call << QString::fromUtf8(kProgramName)  // app_name
         << quint32(0)                      // replaces_id: a new notification
         << QStringLiteral("corvane-warning")  // app_icon, from the icon theme
         << summary << body.toHtmlEscaped() << QStringList() << hints
         << qint32(-1);                     // expire_timeout: the service's choice
    const quint64 serial = nextCall_++;
    calls_[serial] = Call{key, false};
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        const auto found = calls_.find(serial);
        if (found == calls_.end()) return;
        const Call answered = found->second;
        calls_.erase(found);
        // No service, or it refused: nothing is shown, nothing to close.
        if (reply.isError()) {
            emit notifyAnswered(answered.key, false);
            return;
        }
        ++acknowledged_;
        if (answered.closeWhenShown) {
            SendClose(reply.value());
        } else {
            shown_[answered.key] = reply.value();
        }
        emit notifyAnswered(answered.key, true);
    });
}

void DesktopNotifier::Close(int key) {
    if (const auto found = shown_.find(key); found != shown_.end()) {
        SendClose(found->second);
        shown_.erase(found);
    }
    for (auto &[serial, call] : calls_) {
        if (call.key == key) call.closeWhenShown = true;
    }
}

void DesktopNotifier::SendClose(quint32 id) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    // The answer does not matter: a notification the user dismissed
    // already is gone either way.
    QDBusConnection::sessionBus().send(call);
}

}  // namespace corvmon::ui
