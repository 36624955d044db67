// The user's preferences file <config home>/corvane/corvmon.conf, read and
// written with QSettings (INI format). It is read once at start-up and
// written only when the Preferences window is accepted: every value is
// written, keys of the file that this program does not know are kept, and
// the file is replaced atomically (QSettings' atomic sync: a new file
// beside it, renamed over it). The directory is made for its owner only.
// The settings file limtab.dat is a different file and is never touched.
#pragma once

#include <QString>

#include "core/preferences.h"

namespace corvmon::ui {

// The values of the file at `path`; none when it is missing or unreadable.
PreferenceValues LoadPreferences(const QString &path);

// Writes `values` to `path`. On failure returns false with `*error` naming
// the file and what went wrong; the old file is then left as it was.
bool SavePreferences(const QString &path, const PreferenceValues &values, QString *error);

}  // namespace corvmon::ui
