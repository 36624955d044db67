// frmShutdown: the countdown before the machine is powered off for a
// warning that lasted. It names the warning, counts the seconds down to
// the deadline (on the alert rules' clock), and offers "Shut down now" and
// "Cancel"; its close box and Escape cancel too. It only shows the
// countdown: the alert rules decide when the time is up.
#pragma once

#include <QDialog>

#include <cstdint>

#include "platform/clock.h"

class QLabel;
class QTimer;

namespace corvmon::ui {

class ShutdownCountdown final : public QDialog {
    Q_OBJECT
public:
    ShutdownCountdown(const QString &reason, std::uint64_t deadlineMs, platform::Clock &clock);

    // The whole seconds left, as shown.
    int secondsLeft() const;

signals:
    void shutDownNow();
    void cancelled();

protected:
    void reject() override;  // Escape, the close box

private:
    void ShowTime();

    platform::Clock &clock_;
    std::uint64_t deadline_;
    QLabel *time_ = nullptr;
    QTimer *tick_ = nullptr;
};

}  // namespace corvmon::ui
