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
// Behind the Sensors window (SetSensorsWindow) the icon stays while the
// window is shown too: a single click shows or hides the window
// (toggleRequested), a double-click shows it, and a right click pops the
// menu up whether the window is shown or not.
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
    // The clicks of the Sensors window's icon (see above).
    void SetSensorsWindow(bool sensors) { sensors_ = sensors; }

signals:
    // A double-click on the icon or "&Restore".
    void restoreRequested();
    // "E&xit".
    void exitRequested();
    // A single click on the Sensors window's icon.
    void toggleRequested();

private:
    void ShowAlertState();
    void OnActivated(int reason);

    QWidget &window_;
    const AlertController &alerts_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *exitItem_ = nullptr;
    bool sensors_ = false;
};

}  // namespace corvmon::ui
