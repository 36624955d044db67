#include "shutdown_countdown.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "alert_rules.h"
#include "pictures.h"

namespace corvmon::ui {

ShutdownCountdown::ShutdownCountdown(const QString &reason, std::uint64_t deadlineMs, platform::Clock &clock)
    : QDialog(nullptr), clock_(clock), deadline_(deadlineMs) {
    setObjectName(QStringLiteral("frmShutdown"));
    setWindowTitle(QString::fromUtf8(kProgramName) + QStringLiteral(": shutdown"));
    setWindowIcon(WarningIcon());
    // Above the other windows: the user must see it even while the main
    // window is hidden behind the tray icon.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);

    auto *layout = new QVBoxLayout(this);
    auto *what = new QLabel(reason, this);
    what->setObjectName(QStringLiteral("lblShutdownReason"));
    what->setWordWrap(true);
    QFont bold = what->font();
    bold.setBold(true);
    what->setFont(bold);
    layout->addWidget(what);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("lblShutdownTime"));
    time_->setWordWrap(true);
    layout->addWidget(time_);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *now = buttons->addButton(QStringLiteral("Shut down now"), QDialogButtonBox::AcceptRole);
    now->setObjectName(QStringLiteral("cmdShutdownNow"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter must never power the machine off by accident.
    now->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setFocus();
    connect(now, &QPushButton::clicked, this, &ShutdownCountdown::shutDownNow);
    connect(cancel, &QPushButton::clicked, this, &ShutdownCountdown::reject);
    layout->addWidget(buttons);

    tick_ = new QTimer(this);
    tick_->setSingleShot(true);
    connect(tick_, &QTimer::timeout, this, &ShutdownCountdown::ShowTime);
    ShowTime();
    setMinimumWidth(360);
}

int ShutdownCountdown::secondsLeft() const {
    const std::uint64_t now = clock_.NowMilliseconds();
    if (now >= deadline_) return 0;
    return static_cast<int>((deadline_ - now + 999) / 1000);
}

void ShutdownCountdown::ShowTime() {
    const int left = secondsLeft();
    time_->setText(QStringLiteral("The computer will be shut down in %1 second%2.")
                       .arg(left)
                       .arg(left == 1 ? QString() : QStringLiteral("s")));
    // The next change of the whole seconds.
    const std::uint64_t now = clock_.NowMilliseconds();
    if (now < deadline_) tick_->start(static_cast<int>((deadline_ - now - 1) % 1000 + 1));
}

void ShutdownCountdown::reject() {
    // Closed by the user: the countdown is cancelled; the window itself is
    // removed by its owner.
    emit cancelled();
}

}  // namespace corvmon::ui
