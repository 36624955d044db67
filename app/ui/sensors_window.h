// The Sensors window: every sensor of the sensor set, a group per chip.
//
// A filter line above the tree (Ctrl+F) keeps the lines whose name,
// label, key or chip heading hold its text; a click on a column's heading
// sorts the lines of each group by it (the groups keep their order, the
// "Hidden" group last). The Sensor menu (and the tree's context menu)
// acts on the line with the focus: "&Rename" (F2, or a double-click on
// the name: edited in place), "&Hide"/"&Show" (Ctrl+D; a hidden sensor
// moves to the "Hidden" group), "&Limits…" (Ctrl+E: the per-sensor
// dialog), "&History…" (Ctrl+H). Below the tree, the sensor set's warning
// list with its lamp; in the status bar what the set reports (a chip
// gone, a sensors.conf line it could not read, a name refused) and, at
// its right end, what the sensors are read from.
//
// The window shows the hub's state; it keeps nothing of its own. While it
// is hidden its lines are not updated (SensorsModel::SetLive).
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSortFilterProxyModel;
class QTreeView;

namespace corvmon::ui {

class ElidedLabel;
class SensorHub;
class SensorLimitsDialog;
class SensorsModel;

class SensorsWindow final : public QMainWindow {
    Q_OBJECT
public:
    // `hub` must outlive the window.
    explicit SensorsWindow(SensorHub &hub, QWidget *parent = nullptr);
    ~SensorsWindow() override;

    SensorsModel &model() { return *model_; }
    QTreeView *tree() const { return tree_; }
    QSortFilterProxyModel *proxy() const { return proxy_; }
    QMenu *sensorMenu() const { return sensorMenu_; }
    QListWidget *warningList() const { return warningList_; }
    SensorLimitsDialog *limitsDialog() const;

    // The key of the line with the focus; empty on a group or nothing.
    std::string CurrentKey() const;
    // Moves the focus to a sensor's line.
    void SelectSensor(const std::string &key);
    // The Sensor menu's commands on the line with the focus.
    void RenameCurrent();
    void ToggleHiddenCurrent();
    void EditLimitsCurrent();
    void HistoryOfCurrent();
    void SetFilter(const QString &text);

    // The window as wide as its columns need (within the screen),
    // centred on the screen.
    void FitToContents();

    // A message in the status bar (ms 0: until the next one).
    void ShowMessage(const QString &message, int ms = 0);

    // What a close of the window system does (the close box, Alt+F4):
    // by default the window is hidden; `handler` may do otherwise.
    void SetCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

signals:
    // "&History…": the History window on these sensors.
    void historyRequested(const std::vector<std::string> &keys);
    // The window was shown or hidden.
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenus();
    void AfterReading();
    void FitColumns();
    void GrowColumns();
    void ShowWarnings();
    void ShowSource();
    void ContextMenu(const QPoint &at);

    SensorHub &hub_;
    SensorsModel *model_ = nullptr;
    QSortFilterProxyModel *proxy_ = nullptr;
    QTreeView *tree_ = nullptr;
    QLineEdit *filter_ = nullptr;
    QListWidget *warningList_ = nullptr;
    QLabel *lamp_ = nullptr;
    QLabel *warningCount_ = nullptr;
    ElidedLabel *message_ = nullptr;
    QLabel *source_ = nullptr;
    QMenu *sensorMenu_ = nullptr;
    QPointer<SensorLimitsDialog> limits_;
    std::function<void()> closeHandler_;
    std::size_t warningsShown_ = static_cast<std::size_t>(-1);
};

}  // namespace corvmon::ui
