// A second start of the program asks the running copy to show its window.
//
// The running copy of the Sensors window listens on a local socket beside
// its single-instance lock (in the user's private runtime directory, or
// /tmp/corvmon-<uid>, both mode 0700; the socket itself is the user's
// only). A second start connects, writes "show" and ends with status 0;
// the running copy shows its window. Where nothing listens (the panel,
// which keeps its silent second start) the request goes nowhere.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace corvmon::ui {

class ShowRequests final : public QObject {
    Q_OBJECT
public:
    // The socket beside the single-instance lock file `lockPath`.
    static QString PathBeside(const std::string &lockPath);
    // Asks the copy listening at `path` to show its window; false when
    // none answered within about a second.
    static bool AskToShow(const QString &path);

    // Listens at `path` (a socket left there by a copy that ended is
    // replaced: the caller holds the lock). `listening()` says whether it
    // could, and `problem()` why not.
    explicit ShowRequests(const QString &path, QObject *parent = nullptr);
    bool listening() const;
    const QString &problem() const { return problem_; }

signals:
    void showRequested();

private:
    QLocalServer *server_ = nullptr;
    QString problem_;
};

}  // namespace corvmon::ui
