// Opening a document: the same on every platform once the backend has said
// which program to start with which arguments.
#include "platform/document.h"

namespace platform {

bool OpenDocument(const std::string &file, const std::string &directory,
                  ProcessLauncher &launcher) noexcept {
    try {
        const DocumentLaunch launch = DocumentLaunchFor(file, directory);
        return launcher.Launch(launch.argv, launch.workingDirectory);
    } catch (...) {
        return false;
    }
}

}  // namespace platform
