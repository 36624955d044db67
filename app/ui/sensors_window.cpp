#include "sensors_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>

#include <array>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/sensor_presentation.h"
#include "elided_label.h"
#include "pictures.h"
#include "row_widgets.h"
#include "sensor_hub.h"
#include "window_size.h"
#include "sensor_limits_dialog.h"
#include "sensors_model.h"
#include "trend_delegate.h"

namespace corvmon::ui {

using corvane::sensors::Sensor;

namespace {

// Sorts the lines within each group; the groups keep the set's order
// whatever the column and the direction.
class SensorsProxy final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override {
        if (!left.parent().isValid()) {
            const bool before = left.row() < right.row();
            return sortOrder() == Qt::AscendingOrder ? before : !before;
        }
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

}  // namespace

SensorsWindow::SensorsWindow(SensorHub &hub, QWidget *parent) : QMainWindow(parent), hub_(hub) {
    setObjectName(QStringLiteral("SensorsWindow"));
    setWindowTitle(QStringLiteral("Sensors"));
    setWindowIcon(WindowIcon());

    model_ = new SensorsModel(hub_, this);
    // Not shown yet: nothing to update until it is.
    model_->SetLive(false);
    proxy_ = new SensorsProxy(this);
    proxy_->setObjectName(QStringLiteral("SensorProxy"));
    proxy_->setSourceModel(model_);
    proxy_->setRecursiveFilteringEnabled(true);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setFilterRole(SensorsModel::FilterRole);
    proxy_->setFilterKeyColumn(SensorsModel::kName);
    proxy_->setSortRole(SensorsModel::SortRole);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("SensorsClient"));
    auto *layout = new QVBoxLayout(central);

    auto *filterRow = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("&Filter:"), central);
    filter_ = new QLineEdit(central);
    filter_->setObjectName(QStringLiteral("SensorFilter"));
    filter_->setPlaceholderText(QStringLiteral("name, chip or key"));
    filter_->setClearButtonEnabled(true);
    filterLabel->setBuddy(filter_);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_, 1);
    layout->addLayout(filterRow);
    connect(filter_, &QLineEdit::textChanged, this, &SensorsWindow::SetFilter);

    auto *splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("SensorsSplitter"));
    tree_ = new QTreeView(splitter);
    tree_->setObjectName(QStringLiteral("SensorTree"));
    tree_->setModel(proxy_);
    tree_->setItemDelegateForColumn(SensorsModel::kTrend, new TrendDelegate(hub_.history(), tree_));
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    tree_->setSortingEnabled(true);
    tree_->header()->setStretchLastSection(false);
    // Sized to their contents when the lines change, and widened when a
    // value grows (GrowColumns): measuring every cell at every reading
    // would cost more than the reading.
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->header()->setSectionResizeMode(SensorsModel::kTrend, QHeaderView::Fixed);
    tree_->header()->resizeSection(SensorsModel::kTrend, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    tree_->header()->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("Sensor")) + 24);
    connect(tree_, &QTreeView::customContextMenuRequested, this, &SensorsWindow::ContextMenu);
    // Groups are open, but for those the user closed.
    auto collapsed = std::make_shared<QSet<QString>>();
    connect(tree_, &QTreeView::collapsed, this, [collapsed](const QModelIndex &i) {
        if (!i.parent().isValid()) collapsed->insert(i.data(SensorsModel::GroupRole).toString() + QStringLiteral("#"));
    });
    connect(tree_, &QTreeView::expanded, this, [collapsed](const QModelIndex &i) {
        if (!i.parent().isValid()) collapsed->remove(i.data(SensorsModel::GroupRole).toString() + QStringLiteral("#"));
    });
    // A group's heading spans the whole line.
    const auto openGroups = [this, collapsed] {
        for (int r = 0; r < proxy_->rowCount(); ++r) {
            const QModelIndex group = proxy_->index(r, 0);
            tree_->setFirstColumnSpanned(r, QModelIndex(), true);
            if (!collapsed->contains(group.data(SensorsModel::GroupRole).toString() + QStringLiteral("#")))
                tree_->expand(group);
        }
    };
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, openGroups);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, openGroups);
    connect(proxy_, &QAbstractItemModel::modelReset, this, openGroups);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &SensorsWindow::FitColumns);

    auto *warnings = new QWidget(splitter);
    warnings->setObjectName(QStringLiteral("SensorWarnings"));
    auto *warningLayout = new QVBoxLayout(warnings);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    auto *warningHead = new QHBoxLayout;
    lamp_ = new QLabel(warnings);
    lamp_->setObjectName(QStringLiteral("SensorLamp"));
    warningCount_ = new QLabel(warnings);
    warningCount_->setObjectName(QStringLiteral("SensorWarningCount"));
    warningHead->addWidget(lamp_);
    warningHead->addWidget(warningCount_, 1);
    warningLayout->addLayout(warningHead);
    warningList_ = new QListWidget(warnings);
    warningList_->setObjectName(QStringLiteral("SensorWarningList"));
    warningLayout->addWidget(warningList_);
    splitter->addWidget(tree_);
    splitter->addWidget(warnings);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    connect(warningList_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        SelectSensor(item->data(Qt::UserRole).toString().toStdString());
    });

    QStatusBar *status = statusBar();
    status->setObjectName(QStringLiteral("SensorStatus"));
    message_ = new ElidedLabel(status);
    message_->setObjectName(QStringLiteral("SensorMessage"));
    status->addWidget(message_, 1);
    source_ = new QLabel(status);
    source_->setObjectName(QStringLiteral("SensorSource"));
    status->addPermanentWidget(source_);
    connect(model_, &SensorsModel::problem, this, [this](const QString &m) { ShowMessage(m, 30000); });
    connect(&hub_, &SensorHub::messages, this, [this](const QStringList &lines) { ShowMessage(lines.join(QStringLiteral("; "))); });
    connect(&hub_, &SensorHub::read, this, &SensorsWindow::AfterReading);

    BuildMenus();
    setTabOrder(tree_, filter_);
    setTabOrder(filter_, warningList_);
    AfterReading();
    openGroups();

    FitToContents();
}

void SensorsWindow::FitToContents() {
    // Room for every column at the window's font, within the screen: the
    // lines as they are now, laid out even while the window is hidden.
    model_->SetLive(true);
    tree_->doItemsLayout();
    FitColumns();
    if (!isVisible()) model_->SetLive(false);
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int wanted = tree_->header()->length() + 2 * tree_->frameWidth() +
                       tree_->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right() + 4;
    FitOnScreen(*this, QSize(std::max(640, wanted), std::max(height(), 600)));
}

SensorsWindow::~SensorsWindow() {
    if (limits_) delete limits_.data();
}

void SensorsWindow::BuildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("SensorsMenuBar"));
    sensorMenu_ = bar->addMenu(QStringLiteral("S&ensor"));
    sensorMenu_->setObjectName(QStringLiteral("mSensor"));
    const auto add = [this](const char *name, const char *text, QKeySequence keys, void (SensorsWindow::*command)()) {
        QAction *action = sensorMenu_->addAction(QString::fromUtf8(text));
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    add("mRename", "&Rename", QKeySequence(Qt::Key_F2), &SensorsWindow::RenameCurrent);
    QAction *hideItem = add("mHideSensor", "&Hide", QKeySequence(Qt::CTRL | Qt::Key_D), &SensorsWindow::ToggleHiddenCurrent);
    add("mLimits", "&Limits\u2026", QKeySequence(Qt::CTRL | Qt::Key_E), &SensorsWindow::EditLimitsCurrent);
    add("mSensorHistory", "&History\u2026", QKeySequence(Qt::CTRL | Qt::Key_H), &SensorsWindow::HistoryOfCurrent);
    sensorMenu_->addSeparator();
    QAction *find = sensorMenu_->addAction(QStringLiteral("&Find"));
    find->setObjectName(QStringLiteral("mFind"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    QAction *close = sensorMenu_->addAction(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("mCloseSensors"));
    close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QAction::triggered, this, [this] {
        if (closeHandler_) {
            closeHandler_();
        } else {
            hide();
        }
    });
    // The item says what it does to the line with the focus.
    connect(sensorMenu_, &QMenu::aboutToShow, this, [this, hideItem] {
        const Sensor *sensor = model_->SensorAt(proxy_->mapToSource(tree_->currentIndex()));
        hideItem->setText(sensor && sensor->hidden ? QStringLiteral("&Show") : QStringLiteral("&Hide"));
    });
}

SensorLimitsDialog *SensorsWindow::limitsDialog() const { return limits_.data(); }

std::string SensorsWindow::CurrentKey() const {
    return tree_->currentIndex().data(SensorsModel::KeyRole).toString().toStdString();
}

void SensorsWindow::SelectSensor(const std::string &key) {
    const QModelIndex line = proxy_->mapFromSource(model_->IndexOf(key));
    if (!line.isValid()) return;
    tree_->setCurrentIndex(line);
    tree_->scrollTo(line);
    tree_->setFocus(Qt::OtherFocusReason);
}

void SensorsWindow::RenameCurrent() {
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid() || CurrentKey().empty()) return;
    tree_->edit(current.siblingAtColumn(SensorsModel::kName));
}

void SensorsWindow::ToggleHiddenCurrent() {
    const std::string key = CurrentKey();
    const Sensor *sensor = hub_.set().Find(key);
    if (!sensor) return;
    corvane::sensors::UserSettings user = sensor->user;
    user.hidden = !user.hidden;
    const corvane::Result<void> saved = hub_.SetUserSettings(key, user);
    if (!saved) return ShowMessage(Q(saved.error()), 30000);
    ShowMessage(QStringLiteral("%1 is %2.").arg(Q(sensor->name), user.hidden ? QStringLiteral("hidden: it moved to the Hidden group")
                                                                               : QStringLiteral("shown again")),
                10000);
    SelectSensor(key);
}

void SensorsWindow::EditLimitsCurrent() {
    const std::string key = CurrentKey();
    if (key.empty()) return;
    if (limits_) limits_->close();
    limits_ = new SensorLimitsDialog(hub_, key, this);
    limits_->show();
    limits_->raise();
    limits_->activateWindow();
}

void SensorsWindow::HistoryOfCurrent() {
    std::vector<std::string> keys;
    if (const std::string key = CurrentKey(); !key.empty()) keys.push_back(key);
    emit historyRequested(keys);
}

void SensorsWindow::SetFilter(const QString &text) {
    if (filter_->text() != text) filter_->setText(text);
    proxy_->setFilterFixedString(text);
}

void SensorsWindow::ShowMessage(const QString &message, int ms) {
    // The bar's own text holds the messages that stay; the temporary
    // ones show over it.
    if (ms > 0) {
        statusBar()->showMessage(message, ms);
    } else {
        message_->SetFullText(message);
    }
}

void SensorsWindow::ContextMenu(const QPoint &at) {
    if (CurrentKey().empty()) return;
    sensorMenu_->popup(tree_->viewport()->mapToGlobal(at));
}

void SensorsWindow::FitColumns() {
    for (int c = 0; c < SensorsModel::kTrend; ++c) tree_->resizeColumnToContents(c);
}

void SensorsWindow::GrowColumns() {
    // What a cell needs beside its text: the view's margins, and the state's dot.
    const QFontMetrics metrics = tree_->fontMetrics();
    const int margin = 2 * tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 8;
    QHeaderView *header = tree_->header();
    std::array<int, SensorsModel::kTrend> need{};
    for (int g = 0; g < model_->rowCount(); ++g) {
        const QModelIndex group = model_->index(g, 0);
        for (int r = 0; r < model_->rowCount(group); ++r) {
            for (int c = SensorsModel::kValue; c < SensorsModel::kTrend; ++c) {
                const QString text = model_->index(r, c, group).data().toString();
                int width = metrics.horizontalAdvance(text) + margin;
                if (c == SensorsModel::kState) width += tree_->iconSize().isValid() ? tree_->iconSize().width() + 4 : 20;
                need[static_cast<std::size_t>(c)] = std::max(need[static_cast<std::size_t>(c)], width);
            }
        }
    }
    for (int c = SensorsModel::kValue; c < SensorsModel::kTrend; ++c)
        if (need[static_cast<std::size_t>(c)] > header->sectionSize(c)) tree_->resizeColumnToContents(c);
}

void SensorsWindow::AfterReading() {
    ShowWarnings();
    ShowSource();
    if (isVisible()) GrowColumns();
}

void SensorsWindow::ShowWarnings() {
    const auto &items = hub_.warnings().Items();
    if (!isVisible() && warningsShown_ == items.size()) return;
    QStringList texts;
    for (const auto &w : items) texts << Q(w.text);
    QStringList shown;
    for (int k = 0; k < warningList_->count(); ++k) shown << warningList_->item(k)->text();
    if (shown != texts || warningsShown_ != items.size()) {
        warningList_->clear();
        for (const auto &w : items) {
            auto *item = new QListWidgetItem(Q(w.text), warningList_);
            item->setData(Qt::UserRole, Q(w.key));
        }
        lamp_->setPixmap(LampPicture(!items.empty()));
        warningCount_->setText(items.empty() ? QStringLiteral("No sensor is outside its limits.")
                               : items.size() == 1 ? QStringLiteral("1 sensor is outside its limits:")
                                                   : QStringLiteral("%1 sensors are outside their limits:").arg(items.size()));
        warningsShown_ = items.size();
    }
}

void SensorsWindow::ShowSource() {
    std::size_t chips = 0;
    for (const auto &chip : hub_.set().chips()) chips += chip.present ? 1 : 0;
    const std::size_t sensors = hub_.sensors().size();
    QString text;
    if (sensors == 0) {
        text = QStringLiteral("No hardware sensors: the kernel reports none on this machine.");
    } else {
        text = QStringLiteral("%1: %2 %3, %4 sensors")
                   .arg(hub_.Origin() == "kernel" ? QStringLiteral("kernel sensors") : Q(std::string(hub_.Origin())))
                   .arg(chips)
                   .arg(chips == 1 ? QStringLiteral("chip") : QStringLiteral("chips"))
                   .arg(sensors);
    }
    if (source_->text() != text) source_->setText(text);
}

void SensorsWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    model_->SetLive(true);
    GrowColumns();
    ShowWarnings();
    emit shownChanged(true);
}

void SensorsWindow::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    // Minimised windows are hidden too, but still there.
    if (event->spontaneous()) return;
    model_->SetLive(false);
    emit shownChanged(false);
}

void SensorsWindow::closeEvent(QCloseEvent *event) {
    if (!event->spontaneous() || !closeHandler_) {
        event->accept();
        return;
    }
    event->ignore();
    closeHandler_();
}

}  // namespace corvmon::ui
