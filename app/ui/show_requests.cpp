#include "show_requests.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace corvmon::ui {

namespace {
constexpr int kWaitMs = 1000;
constexpr char kRequest[] = "show\n";
}  // namespace

QString ShowRequests::PathBeside(const std::string &lockPath) {
    if (lockPath.empty()) return {};
    return QFileInfo(QString::fromLocal8Bit(lockPath.c_str())).absolutePath() + QStringLiteral("/corvmon.socket");
}

bool ShowRequests::AskToShow(const QString &path) {
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(kRequest);
    const bool sent = socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
    return sent;
}

ShowRequests::ShowRequests(const QString &path, QObject *parent) : QObject(parent) {
    if (path.isEmpty()) {
        problem_ = QStringLiteral("no place for the socket");
        return;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        problem_ = server_->errorString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // A few bytes at most; anything else is no request of ours.
                const QByteArray line = client->read(16);
                if (line.startsWith("show")) emit showRequested();
                client->disconnectFromServer();
            });
        }
    });
}

bool ShowRequests::listening() const { return server_ && server_->isListening(); }

}  // namespace corvmon::ui
