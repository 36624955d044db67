// The pictures of corvmon's windows, drawn at run time: the window icon
// (also the tray icon), the tray icon while a warning is listed, and the
// two 20 x 20 lamp pictures of the warning buttons.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace corvmon::ui {

QIcon WindowIcon();
// The tray icon while at least one warning is listed.
QIcon WarningIcon();
// A round lamp, 20 x 20 pixels: green when `red` is false.
QPixmap LampPicture(bool red);

}  // namespace corvmon::ui
