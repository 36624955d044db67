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
//   item <window> <list name> <row> <text>
//
// (tab-separated; x, y relative to the parent; need/room -1 when the
// widget shows no text, a bordered label's room a pixel inside its border
// on every side; top: where a frame's children may begin, below its
// caption), then a picture of each window (<name>.png) and last the
// number of dumps so far (seq), each file replaced atomically.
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

#include <cstdlib>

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
        for (const char *name : {"Monpanel", "frmTempUnit", "frmAbout", "HistoryWindow"}) {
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
                text += QString("%1\t%2\t%3\t%4\t%5\t%6\n")
                            .arg(fit.needW)
                            .arg(fit.roomW)
                            .arg(fit.needH)
                            .arg(fit.roomH)
                            .arg(fit.top)
                            .arg(Clean(shown))
                            .toUtf8();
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
};

void StartProbe() {
    const char *out = std::getenv("CORVMON_WINDOW_PROBE_OUT");
    if (out == nullptr || *out == '\0') return;
    new Probe(QString::fromLocal8Bit(out));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)

#include "window_probe.moc"
