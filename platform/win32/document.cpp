#include "platform/document.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace platform {

namespace {

// Hands argv[0] (a document or a program) to the shell's "open" verb in a
// normal window without an owner; further arguments become its parameters.
// The shell starts the registered handler and does not wait for it.
class ShellLauncher final : public ProcessLauncher {
public:
    bool Launch(const std::vector<std::string> &argv,
                const std::string &workingDirectory) noexcept override {
        if (argv.empty() || argv[0].empty()) return false;
        try {
            std::string parameters;
            for (std::size_t i = 1; i < argv.size(); ++i) {
                if (!parameters.empty()) parameters += ' ';
                parameters += '"' + argv[i] + '"';
            }
            HINSTANCE result = ShellExecuteA(
                nullptr, "open", argv[0].c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                workingDirectory.empty() ? nullptr : workingDirectory.c_str(), SW_SHOWNORMAL);
            // Values above 32 mean the shell started the action.
            return reinterpret_cast<std::intptr_t>(result) > 32;
        } catch (...) {
            return false;
        }
    }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Drive-qualified ("C:..."), rooted ("\..."), UNC or a URL.
bool IsAnchored(const std::string &file) {
    if (file.size() >= 2 && file[1] == ':') return true;
    if (!file.empty() && IsSeparator(file.front())) return true;
    return file.find("://") != std::string::npos;
}

}  // namespace

ProcessLauncher &SystemProcessLauncher() noexcept {
    static ShellLauncher launcher;
    return launcher;
}

DocumentLaunch DocumentLaunchFor(const std::string &file, const std::string &directory) {
    DocumentLaunch launch;
    launch.workingDirectory = directory;
    // A relative name is the directory's file, never the caller's current
    // directory's; anything anchored is passed on as it is.
    std::string target = file;
    if (!file.empty() && !IsAnchored(file) && !directory.empty()) {
        target = directory;
        if (!IsSeparator(target.back())) target += '\\';
        target += file;
    }
    launch.argv = {target};
    return launch;
}

}  // namespace platform
