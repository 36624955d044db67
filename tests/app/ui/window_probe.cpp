// A probe preloaded into the real corvmon by window_e2e (LD_PRELOAD); the
// program itself knows nothing of it. It reads CORVMON_WINDOW_PROBE_OUT (a
// directory) and does nothing without it.
//
// Once the main window has evaluated its first tick, the probe brings it
// back from behind its icon ("&Restore") and opens the unit dialog, the
// About box and the History window through their menu items. After every
// later tick it writes, for each of the four windows, what a test needs to
// judge the layout as the program draws it at its own fonts, scale and
// locale:
//
//   window <name> <window id> <width> <height>
//   widget <window> <class> <object name> <visible 0/1> <x> <y> <w> <h>
//          <parent name> <need w> <room w> <need h> <room h> <top> <text>
//          <text colour> <background colour>
//   item <window> <list name> <row> <text>
//   cell <window> <view name> <line> <column> <need w> <room w> <text>
//
// (tab-separated; x, y relative to the parent; need/room -1 when the
// widget shows no text, a bordered label's room a pixel inside its border
// on every side; top: where a frame's children may begin, below its
// caption; colours as #rrggbb, a label's and a list's own), then a
// picture of each window (<name>.png) and last the number of dumps so far
// (seq), each file replaced atomically.
//
// On a present-day machine the program's window is the Sensors window:
// once it is shown, the probe opens the limits dialog of its first sensor
// and the History window, where it chooses every sensor of the first
// three chips (several units), and then dumps those three windows once a
// second, with a cell line for every cell of the sensor tree.
//
// With CORVMON_PROBE_DARK=1 the program runs with the Fusion style and a
// dark palette, as on a dark desktop theme.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QStyleFactory>
#include <QAbstractItemView>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Fit {
    int needW = -1, roomW = -1, needH = -1, roomH = -1, top = 0;
};

// How much room the widget's text needs and has, at the widget's own font.
Fit Measure(QWidget *w) {
    const QFontMetrics fm(w->font());
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty()) return {};
        // A bordered label's text keeps a pixel from its border.
        const int m = label->margin() + (label->frameShape() == QFrame::NoFrame ? 0 : 1);
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        if (label->wordWrap()) {
            const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                               int(label->alignment()) | Qt::TextWordWrap, label->text());
            return {need.width(), room.width(), need.height(), room.height()};
        }
        return {fm.horizontalAdvance(label->text()), room.width(), fm.height(), room.height()};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text().isEmpty()) return {};  // a picture button
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool radio = qobject_cast<QRadioButton *>(button) != nullptr;
        const QRect room = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents, &option, button);
        // The access key's marker is not drawn ("&&" is a drawn "&").
        QString shown = button->text();
        shown.replace(QLatin1String("&&"), QChar(1)).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
        return {fm.horizontalAdvance(shown), room.width(), fm.height(), room.height()};
    }
    if (auto *box = qobject_cast<QGroupBox *>(w)) {
        if (box->title().isEmpty()) return {};
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = box->alignment();
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        // The caption must end before the frame's right edge.
        return {fm.horizontalAdvance(box->title()), box->width() - 2 - title.x(), fm.height(), title.height(),
                title.bottom() + 1};
    }
    return {};
}

QString Clean(QString text) { return text.replace('\t', ' ').replace('\n', ' '); }

// A label's and a list's text colour and what it is drawn on; none for
// other widgets.
QString Colours(QWidget *w) {
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // A label without a background of its own is drawn on its parent's.
        QWidget *under = label;
        while (under->parentWidget() && !under->autoFillBackground()) under = under->parentWidget();
        return label->palette().color(label->foregroundRole()).name() + '\t' +
               under->palette().color(under->backgroundRole()).name();
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(w))
        return view->palette().color(QPalette::Text).name() + '\t' + view->palette().color(QPalette::Base).name();
    return QStringLiteral("\t");
}

// Every cell of a view's model, its text's need against its room.
QByteArray Cells(const QString &window, QTreeView *view) {
    QByteArray out;
    QAbstractItemModel *model = view->model();
    const std::function<void(const QModelIndex &, const QString &)> walk = [&](const QModelIndex &parent,
                                                                              const QString &path) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex index = model->index(r, c, parent);
                const QString text = index.data().toString();
                const QRect rect = view->visualRect(index);
                if (text.isEmpty() || rect.isEmpty()) continue;
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.font = view->font();
                option.fontMetrics = view->fontMetrics();
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
                option.features |= QStyleOptionViewItem::HasDisplay;
                const int need = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
                out += QString("cell\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                           .arg(window, view->objectName(), path + QString::number(r))
                           .arg(c)
                           .arg(need)
                           .arg(rect.width())
                           .arg(Clean(text))
                           .toUtf8();
            }
            walk(model->index(r, 0, parent), path + QString::number(r) + '/');
        }
    };
    walk(QModelIndex(), QString());
    return out;
}

class Probe : public QObject {
    Q_OBJECT
public:
    explicit Probe(const QString &out) : out_(out) {
        auto *look = new QTimer(this);
        look->setInterval(100);
        connect(look, &QTimer::timeout, this, [this, look] {
            if (QWidget *panel = Window("Monpanel")) {
                look->stop();
                connect(panel, SIGNAL(tickEvaluated()), this, SLOT(OnTick()));
            } else if (QWidget *sensors = Window("SensorsWindow"); sensors && sensors->isVisible()) {
                look->stop();
                auto *beat = new QTimer(this);
                beat->setInterval(1000);
                connect(beat, &QTimer::timeout, this, &Probe::OnSensorsBeat);
                beat->start();
            }
        });
        look->start();
    }

public slots:
    void OnTick() {
        QWidget *panel = Window("Monpanel");
        if (!shown_) {
            shown_ = true;
            for (const char *item : {"IconMenuRestore", "mTemp", "mAbout", "mHistory"})
                if (auto *action = panel->findChild<QAction *>(QLatin1String(item))) action->trigger();
            return;
        }
        Dump();
    }

    void OnSensorsBeat() {
        QWidget *window = Window("SensorsWindow");
        if (!window) return;
        if (!shown_) {
            shown_ = true;
            auto *tree = window->findChild<QTreeView *>(QStringLiteral("SensorTree"));
            if (tree && tree->model()->rowCount() > 0)
                tree->setCurrentIndex(tree->model()->index(0, 0, tree->model()->index(0, 0)));
            for (const char *item : {"mLimits", "IconMenuHistory"})
                for (QAction *action : window->findChildren<QAction *>(QLatin1String(item))) action->trigger();
            if (QWidget *history = Window("SensorHistoryWindow")) {
                if (auto *choice = history->findChild<QTreeWidget *>(QStringLiteral("SensorChoice"))) {
                    for (int g = 0; g < std::min(3, choice->topLevelItemCount()); ++g) {
                        QTreeWidgetItem *group = choice->topLevelItem(g);
                        for (int k = 0; k < group->childCount(); ++k) group->child(k)->setCheckState(0, Qt::Checked);
                    }
                }
            }
            return;
        }
        windows_ = {"SensorsWindow", "frmSensorLimits", "SensorHistoryWindow"};
        Dump();
    }

private:
    static QWidget *Window(const char *name) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name)) return w;
        return nullptr;
    }

    void Write(const QString &name, const QByteArray &data) const {
        QFile file(QDir(out_).filePath(name + ".tmp"));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(data);
        file.close();
        QFile::remove(QDir(out_).filePath(name));
        file.rename(QDir(out_).filePath(name));
    }

    void Dump() {
        QByteArray text;
        for (const char *name : windows_) {
            QWidget *window = Window(name);
            if (!window || !window->isVisible()) continue;
            text += QString("window\t%1\t%2\t%3\t%4\n")
                        .arg(name)
                        .arg(window->winId())
                        .arg(window->width())
                        .arg(window->height())
                        .toUtf8();
            for (QWidget *w : window->findChildren<QWidget *>()) {
                const QString objectName = w->objectName();
                if (objectName.isEmpty() || objectName.startsWith(QLatin1String("qt_"))) continue;
                // A dialog the window owns is a window of its own.
                if (w->window() != window) continue;
                const Fit fit = Measure(w);
                QString shown;
                if (auto *label = qobject_cast<QLabel *>(w)) shown = label->text();
                if (auto *button = qobject_cast<QAbstractButton *>(w)) shown = button->text();
                if (auto *box = qobject_cast<QGroupBox *>(w)) shown = box->title();
                const QRect g = w->geometry();
                text += QString("widget\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t")
                            .arg(name, QLatin1String(w->metaObject()->className()), objectName)
                            .arg(w->isVisibleTo(window) ? 1 : 0)
                            .arg(g.x())
                            .arg(g.y())
                            .arg(g.width())
                            .arg(g.height())
                            .arg(w->parentWidget() == window ? QString(name) : w->parentWidget()->objectName())
                            .toUtf8();
                text += QString("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                            .arg(fit.needW)
                            .arg(fit.roomW)
                            .arg(fit.needH)
                            .arg(fit.roomH)
                            .arg(fit.top)
                            .arg(Clean(shown), Colours(w))
                            .toUtf8();
                if (auto *tree = qobject_cast<QTreeView *>(w); tree && objectName == QLatin1String("SensorTree"))
                    text += Cells(QLatin1String(name), tree);
                if (auto *list = qobject_cast<QListWidget *>(w)) {
                    for (int row = 0; row < list->count(); ++row)
                        text += QString("item\t%1\t%2\t%3\t%4\n")
                                    .arg(name, objectName)
                                    .arg(row)
                                    .arg(Clean(list->item(row)->text()))
                                    .toUtf8();
                }
            }
            QByteArray png;
            {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                window->grab().save(&buffer, "PNG");
            }
            Write(QString(name) + ".png", png);
        }
        Write("dump.tsv", text);
        Write("seq", QByteArray::number(++seq_));
    }

    QString out_;
    bool shown_ = false;
    int seq_ = 0;
    std::vector<const char *> windows_{"Monpanel", "frmTempUnit", "frmAbout", "HistoryWindow"};
};

// A dark desktop theme: the Fusion style with a dark palette.
void GoDark() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    QApplication::setPalette(dark);
}

void StartProbe() {
    const char *out = std::getenv("CORVMON_WINDOW_PROBE_OUT");
    if (out == nullptr || *out == '\0') return;
    if (const char *dark = std::getenv("CORVMON_PROBE_DARK"); dark && std::string(dark) == "1") GoDark();
    new Probe(QString::fromLocal8Bit(out));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)

#include "window_probe.moc"
