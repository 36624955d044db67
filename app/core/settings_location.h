// Which settings file the monitor reads at start-up and which one
// "&Save Setting" writes, and where the help page is.
//
// Where the program's own directory takes new files and holds limtab.dat (a
// build tree, a copy the user unpacked), both are that file, as always.
// Otherwise (an installed copy, a read-only copy) the user's own file
// <config home>/corvane/limtab.dat (%APPDATA%\Corvane\limtab.dat on
// Windows) is read when it exists, else the
// delivered one, and the save goes to the user's file; its directory is
// made, for the owner only, at the first save. The file format is the same
// everywhere.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <string>

#include "install_layout.h"
#include "settings.h"

namespace corvmon {

struct SettingsFiles {
    std::string readFrom;  // read at start-up
    std::string saveTo;    // written by "&Save Setting"; empty: there is nowhere to save
    std::string helpDir;   // the directory of the help page, with a trailing separator
};

// The user's settings directory under a configuration home:
// <configHome>/corvane (<configHome>\Corvane on Windows). Empty when
// `configHome` is empty.
std::string UserSettingsDirectory(const std::string &configHome);

// The files for a program laid out as `layout`, with the user's
// configuration home `configHome` (see UserConfigHome; may be empty).
SettingsFiles LocateSettings(const InstallLayout &layout, const std::string &configHome);

// Saves `model` to `path` (SettingsFiles::saveTo): makes the file's
// directory when it is missing (owner only), then writes the file as
// WriteSettings does, with `origin` from the read at start-up. Every
// failure message names the file.
corvane::Result<void> SaveSettings(const std::string &path, const SettingsModel &model,
                                   const SettingsOrigin &origin = {});

}  // namespace corvmon
