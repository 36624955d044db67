#include "tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "alert_controller.h"

namespace corvmon::ui {

TrayIcon::TrayIcon(QWidget &window, const AlertController &alerts, bool withIcon)
    : QObject(&window), window_(window), alerts_(alerts) {
    // A child of the window, so that it is found among the window's
    // controls; it is never part of the menu bar.
    menu_ = new QMenu(QStringLiteral("Test"), &window);
    menu_->setObjectName(QStringLiteral("iconMenu"));
    QAction *restore = menu_->addAction(QStringLiteral("&Restore"));
    restore->setObjectName(QStringLiteral("IconMenuRestore"));
    connect(restore, &QAction::triggered, this, &TrayIcon::restoreRequested);
    exitItem_ = menu_->addAction(QStringLiteral("E&xit"));
    exitItem_->setObjectName(QStringLiteral("IconMenuExit"));
    connect(exitItem_, &QAction::triggered, this, &TrayIcon::exitRequested);

    if (!withIcon) return;
    icon_ = new QSystemTrayIcon(this);
    icon_->setObjectName(QStringLiteral("NotifyIcon"));
    ShowAlertState();
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    // Kept up to date while hidden too, so the icon is right when it is added.
    connect(&alerts_, &AlertController::trayChanged, this, &TrayIcon::ShowAlertState);
}

TrayIcon::~TrayIcon() { Remove(); }

void TrayIcon::Add() {
    if (!icon_) return;
    ShowAlertState();
    icon_->show();
}

void TrayIcon::Remove() {
    if (icon_) icon_->hide();
}

void TrayIcon::CloseMenu() { menu_->hide(); }

void TrayIcon::ShowAlertState() {
    icon_->setIcon(alerts_.trayIcon());
    icon_->setToolTip(alerts_.trayTip());
}

void TrayIcon::OnActivated(int reason) {
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:  // left button double-clicked
        emit restoreRequested();
        break;
    case QSystemTrayIcon::Trigger:  // a single click
        if (sensors_) emit toggleRequested();
        break;
    case QSystemTrayIcon::Context:  // right button released
        if (sensors_ || !window_.isVisible()) menu_->popup(QCursor::pos());
        break;
    default:  // a single click and everything else: nothing
        break;
    }
}

}  // namespace corvmon::ui
