// Opening a document with the desktop's registered handler.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts a program without a shell and without waiting for it. The seam that
// tests replace to see what would be started.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // argv[0] is looked up on the search path; the program runs in
    // workingDirectory (unchanged when empty). Returns whether it started.
    virtual bool Launch(const std::vector<std::string> &argv,
                        const std::string &workingDirectory) noexcept = 0;
};

// The real launcher: posix_spawnp with the argument vector, detached so that
// neither the caller waits for the program nor is a zombie left behind.
ProcessLauncher &SystemProcessLauncher() noexcept;

// The argument vector and working directory that open `file` from
// `directory`: a relative file name is taken from the directory.
struct DocumentLaunch {
    std::vector<std::string> argv;
    std::string workingDirectory;
};
DocumentLaunch DocumentLaunchFor(const std::string &file, const std::string &directory);

// Opens the document through the launcher; reports whether it was started.
bool OpenDocument(const std::string &file, const std::string &directory,
                  ProcessLauncher &launcher) noexcept;

}  // namespace platform
