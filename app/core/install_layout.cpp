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

// `beside` when it holds `marker`, else the installed directory `step`
// away from it.
std::string BesideOrInstalled(const std::filesystem::path &beside, const std::string &marker,
                              const char *step) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside / marker, ec)) return WithSeparator(beside);
    return WithSeparator(beside / step);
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
