// What window_probe.cpp reports, read back for the tests that run the real
// program with the probe preloaded: every window, every widget with its
// geometry, its text and the room the text needs and has at the
// program's own fonts, the items of lists, the cells of item views, and
// the colours of texts; and the checks of those reports: nothing clipped,
// nothing sticking out of its parent, no two widgets side by side
// overlapping, every text readable on its background.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace probetest {

struct Widget {
    QString window, className, name, parent, text;
    bool visible = false;
    QRect geometry;
    int needW = -1, roomW = -1, needH = -1, roomH = -1, top = 0;
    QColor foreground, background;  // its text's colour and what it is drawn on
};

// One cell of an item view: the line (its place, "2/5"), the column, the
// width its text and icon need and the width it has.
struct Cell {
    QString window, view, line;
    int column = 0, need = 0, room = 0;
    QString text;
};

struct Dump {
    QMap<QString, QSize> windows;  // name -> size
    QMap<QString, QString> windowIds;
    QList<Widget> widgets;
    QMap<QString, QStringList> items;  // list name -> its items
    QList<Cell> cells;                 // the cells item views show

    const Widget *Find(const QString &window, const QString &name) const {
        for (const Widget &w : widgets)
            if (w.window == window && w.name == name) return &w;
        return nullptr;
    }
    QString Text(const QString &name) const {
        const Widget *w = Find("Monpanel", name);
        return w ? w->text : QStringLiteral("<no %1>").arg(name);
    }
    bool Visible(const QString &name) const {
        const Widget *w = Find("Monpanel", name);
        return w && w->visible;
    }
};

inline Dump ParseDump(const QByteArray &data) {
    Dump dump;
    for (const QByteArray &raw : data.split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split('\t');
        if (f.value(0) == "window" && f.size() >= 5) {
            dump.windows[f[1]] = QSize(f[3].toInt(), f[4].toInt());
            dump.windowIds[f[1]] = f[2];
        } else if (f.value(0) == "widget" && f.size() >= 16) {
            Widget w;
            w.window = f[1];
            w.className = f[2];
            w.name = f[3];
            w.visible = f[4] == "1";
            w.geometry = QRect(f[5].toInt(), f[6].toInt(), f[7].toInt(), f[8].toInt());
            w.parent = f[9];
            w.needW = f[10].toInt();
            w.roomW = f[11].toInt();
            w.needH = f[12].toInt();
            w.roomH = f[13].toInt();
            w.top = f[14].toInt();
            w.text = f[15];
            dump.widgets << w;
        } else if (f.value(0) == "item" && f.size() >= 5) {
            dump.items[f[2]] << f[4];
        } else if (f.value(0) == "cell" && f.size() >= 8) {
            dump.cells << Cell{f[1], f[2], f[3], f[4].toInt(), f[5].toInt(), f[6].toInt(), f[7]};
        }
        if (f.value(0) == "widget" && f.size() >= 18) {
            dump.widgets.last().foreground = QColor(f[16]);
            dump.widgets.last().background = QColor(f[17]);
        }
    }
    return dump;
}

// Everything that clips or collides, one line each.
inline QStringList LayoutProblems(const Dump &dump) {
    QStringList problems;
    for (const Widget &w : dump.widgets) {
        if (!w.visible) continue;
        const QString where = w.window + "/" + w.name;
        if (w.needW >= 0 && (w.needW > w.roomW || w.needH > w.roomH))
            problems << QString("%1: \"%2\" needs %3 x %4, has %5 x %6")
                            .arg(where, w.text)
                            .arg(w.needW)
                            .arg(w.needH)
                            .arg(w.roomW)
                            .arg(w.roomH);
        QSize parentSize = dump.windows.value(w.window);
        int top = 0;
        if (w.parent != w.window) {
            const Widget *parent = dump.Find(w.window, w.parent);
            if (!parent) continue;  // inside a widget's own parts
            parentSize = parent->geometry.size();
            top = parent->top;
        }
        if (!QRect(QPoint(0, top), QPoint(parentSize.width() - 1, parentSize.height() - 1)).contains(w.geometry))
            problems << QString("%1 at (%2,%3 %4x%5) sticks out of %6 (%7x%8, children from y %9)")
                            .arg(where)
                            .arg(w.geometry.x())
                            .arg(w.geometry.y())
                            .arg(w.geometry.width())
                            .arg(w.geometry.height())
                            .arg(w.parent)
                            .arg(parentSize.width())
                            .arg(parentSize.height())
                            .arg(top);
    }
    for (int a = 0; a < dump.widgets.size(); ++a) {
        const Widget &x = dump.widgets[a];
        if (!x.visible) continue;
        for (int b = a + 1; b < dump.widgets.size(); ++b) {
            const Widget &y = dump.widgets[b];
            if (y.visible && x.window == y.window && x.parent == y.parent && x.geometry.intersects(y.geometry))
                problems << QString("%1: %2 and %3 overlap").arg(x.window, x.name, y.name);
        }
    }
    return problems;
}

// Reports every layout problem; true when there is none.
inline bool LayoutFits(const Dump &dump) {
    const QStringList problems = LayoutProblems(dump);
    for (const QString &problem : problems) qWarning("%s", qPrintable(problem));
    return problems.isEmpty();
}


// Every cell of every item view whose text does not fit its column.
inline QStringList ClippedCells(const Dump &dump) {
    QStringList problems;
    for (const Cell &c : dump.cells)
        if (c.need > c.room)
            problems << QString("%1/%2 line %3 column %4: \"%5\" needs %6, has %7")
                            .arg(c.window, c.view, c.line)
                            .arg(c.column)
                            .arg(c.text)
                            .arg(c.need)
                            .arg(c.room);
    return problems;
}

// The WCAG contrast of two colours (1 to 21).
inline double Contrast(const QColor &a, const QColor &b) {
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// Every visible text of the dump drawn on a background that reads poorly
// (a contrast below `least`).
inline QStringList PoorContrast(const Dump &dump, double least) {
    QStringList problems;
    for (const Widget &w : dump.widgets) {
        if (!w.visible || w.text.isEmpty() || !w.foreground.isValid() || !w.background.isValid()) continue;
        const double contrast = Contrast(w.foreground, w.background);
        if (contrast < least)
            problems << QString("%1/%2: \"%3\" in %4 on %5, contrast %6")
                            .arg(w.window, w.name, w.text, w.foreground.name(), w.background.name())
                            .arg(contrast, 0, 'f', 1);
    }
    return problems;
}

}  // namespace probetest
