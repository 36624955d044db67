// "Start at log-in", the Setting menu's checkable item over the user's
// log-in entry (core/autostart.h), the same in the panel and the Sensors
// window. It is marked while the entry is there and not hidden, and read
// again (quietly) whenever the menu opens, since the user or another copy
// may change the entry on disk. Switched, it writes the entry for this
// program (its own path, as the system's bytes) or removes it; when that
// fails, the mark goes back and a box says why.
#pragma once

#include <string>

class QAction;
class QMenu;
class QWidget;

namespace corvmon::ui {

// Adds the item (object name "mStartAtLogin") to `menu`; `configHome` is
// where the entry lives, read at each use (the program's context, which
// outlives its menus), `boxParent` the box's parent.
QAction *AddStartAtLogin(QMenu *menu, const std::string &configHome, QWidget *boxParent);

}  // namespace corvmon::ui
