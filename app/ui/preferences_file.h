// The user's preferences file <config home>/corvane/corvmon.conf, read and
// written with QSettings (INI format). It is read once at start-up and
// written only when the Preferences window is accepted: every value is
// written, keys of the file that this program does not know are kept, and
// the file is replaced atomically (QSettings' atomic sync: a new file
// beside it, renamed over it). The directory is made for its owner only.
// The settings file limtab.dat is a different file and is never touched.
//
// The file is looked at before QSettings reads it: one longer than
// kMaxPreferencesBytes, or anything but a regular file, is not read (the
// defaults are used) and never saved over, so a huge file costs no memory
// and the user's file is not lost.
#pragma once

#include <QString>

#include "core/preferences.h"

namespace corvmon::ui {

// The values of the file at `path`; none when it is missing or cannot be
// read, and then `*problem` (when given) says why, unless it is missing.
PreferenceValues LoadPreferences(const QString &path, QString *problem = nullptr);

// Writes `values` to `path`. On failure returns false with `*error` naming
// the file and what went wrong; the old file is then left as it was. A file
// there that cannot be read is refused, not replaced.
bool SavePreferences(const QString &path, const PreferenceValues &values, QString *error);

}  // namespace corvmon::ui
