// TrayIcon: the main window's icon in the notification area, its tip, its
// pop-up menu and what a click on it does.
//
// The icon is there only while the window hides behind it (Add, Remove).
// It shows the alerts' state: the warning icon and the warnings in the tip
// while any is listed, else the window's icon and the program's tip, both
// as the AlertController gives them. A double-click asks for the window
// (restoreRequested), a right click while the window is hidden pops the
// menu up at the mouse, a single click does nothing.
//
// The menu ("&Restore", the window's feature items, "E&xit") is a child of
// the window and exists also where the desktop has no notification area;
// there no icon is made and the menu is never shown.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace corvmon::ui {

class AlertController;

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    // `window` and `alerts` must outlive the icon. `withIcon`: the desktop
    // has a notification area.
    TrayIcon(QWidget &window, const AlertController &alerts, bool withIcon);
    ~TrayIcon() override;

    bool hasIcon() const { return icon_ != nullptr; }
    QSystemTrayIcon *icon() const { return icon_; }
    QMenu *menu() const { return menu_; }
    // "E&xit": the window's feature items go before it.
    QAction *exitItem() const { return exitItem_; }

    // The icon in the notification area, showing the alerts' state.
    void Add();
    // The icon out of the notification area.
    void Remove();
    // The menu closed, when it is open.
    void CloseMenu();

signals:
    // A double-click on the icon or "&Restore".
    void restoreRequested();
    // "E&xit".
    void exitRequested();

private:
    void ShowAlertState();
    void OnActivated(int reason);

    QWidget &window_;
    const AlertController &alerts_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *exitItem_ = nullptr;
};

}  // namespace corvmon::ui
