#include "install_layout.h"

#include <filesystem>
#include <system_error>

#include "corvane_install_dirs.h"
#include "platform/module.h"
#include "startup_messages.h"

namespace corvmon {

namespace {

std::string WithSeparator(const std::filesystem::path &dir) {
    std::string text = dir.lexically_normal().string();
    if (text.empty() || (text.back() != '/' && text.back() != '\\')) text += '/';
    return text;
}

// `beside` when it holds an entry named `marker` (whatever its kind, so a
// damaged or misplaced file there is reported as what it is), else the
// installed directory `step` away from it when that exists, else `beside`
// (the runnable directory, where a missing file is then looked for).
std::string BesideOrInstalled(const std::filesystem::path &beside, const std::string &marker,
                              const char *step) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(beside / marker, ec))) return WithSeparator(beside);
    const fs::path installed = beside / step;
    if (fs::is_directory(installed, ec)) return WithSeparator(installed);
    return WithSeparator(beside);
}

}  // namespace

InstallLayout LayoutAround(const std::string &programDir) {
    InstallLayout layout;
    if (programDir.empty()) return layout;  // unknown: nothing is guessed
    const std::filesystem::path dir(programDir);
    layout.programDir = WithSeparator(dir);
    layout.libraryDir =
        BesideOrInstalled(dir, platform::LibraryFileName("sensgate"), CORVANE_BIN_TO_PRIVATE_LIBDIR);
    layout.dataDir = BesideOrInstalled(dir, kSettingsFileName, CORVANE_BIN_TO_DATADIR);
    return layout;
}

}  // namespace corvmon
