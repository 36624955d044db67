// Where the programs find their companions, seen from their own directory.
//
// Two layouts share one rule. The runnable directory (build/bin, or a copy
// of it the user unpacked) holds everything beside the program. An
// installed tree keeps the program in <prefix>/bin, the two libraries and
// the driver image together in <prefix>/lib/corvane and the delivered
// settings file and help page in <prefix>/share/corvane; the relative steps
// come from the build (corvane_install_dirs.h), so any prefix and any
// DESTDIR work.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <string>

namespace corvmon {

struct InstallLayout {
    std::string programDir;  // the program's own directory
    std::string libraryDir;  // libsensgate.so, libchipmod.so, GenPort.sys
    std::string dataDir;     // the delivered limtab.dat and corvane.htm
};

// The layout around `programDir` (absolute; a trailing separator is
// optional). Each directory in the result ends in a separator. The
// libraries are beside the program when anything named like the interface
// library is there, else in the private library directory of the installed
// tree when that exists; likewise the delivered files are beside the
// program when anything named like the settings file is there, else in the
// installed data directory when that exists. With neither, the program's
// own directory (where the missing file is then reported). An empty
// `programDir` gives empty directories.
InstallLayout LayoutAround(const std::string &programDir);

}  // namespace corvmon
