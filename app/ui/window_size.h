// The size of a window that grows with its contents: as wanted, but within
// nine tenths of the screen's room each way, so it fits a 1366 x 768
// laptop with its panel; centred there.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace corvmon::ui {

// Resizes `window` to `wanted` held within the primary screen's available
// room and centres it there; returns the size given.
inline QSize FitOnScreen(QWidget &window, QSize wanted) {
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        wanted = wanted.boundedTo(room.size() * 9 / 10);
        window.resize(wanted);
        window.move(room.center() - window.rect().center());
    } else {
        window.resize(wanted);
    }
    return wanted;
}

}  // namespace corvmon::ui
