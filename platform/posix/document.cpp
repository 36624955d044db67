#include "platform/document.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace platform {

namespace {

class PosixLauncher final : public ProcessLauncher {
public:
    // The program is started from a short-lived intermediate process that
    // exits at once and is reaped here, so the program is adopted by the
    // system and never becomes a zombie of the caller, and the caller never
    // waits for it.
    bool Launch(const std::vector<std::string> &argv,
                const std::string &workingDirectory) noexcept override {
        if (argv.empty()) return false;
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        if (!workingDirectory.empty() &&
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str()) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }

        const pid_t intermediate = fork();
        if (intermediate < 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        if (intermediate == 0) {
            pid_t program = 0;
            const int rc = posix_spawnp(&program, args[0], &actions, nullptr, args.data(), environ);
            _exit(rc == 0 ? 0 : 127);
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        while (waitpid(intermediate, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

}  // namespace

ProcessLauncher &SystemProcessLauncher() noexcept {
    static PosixLauncher launcher;
    return launcher;
}

DocumentLaunch DocumentLaunchFor(const std::string &file, const std::string &directory) {
    DocumentLaunch launch;
    launch.workingDirectory = directory;
    std::string target = file;
    // A relative name is the directory's file, never the caller's current
    // directory's; an absolute path or a URL is passed on as it is.
    const bool isUrl = file.find("://") != std::string::npos;
    if (!file.empty() && file.front() != '/' && !isUrl && !directory.empty()) {
        target = directory;
        if (target.back() != '/') target += '/';
        target += file;
    }
    // xdg-open takes anything that starts with '-' for an option (and knows
    // no "--"), so such a name (with no directory, or a relative one before
    // it) is given as a path of the working directory.
    if (!target.empty() && target.front() == '-') target = "./" + target;
    launch.argv = {"xdg-open", target};
    return launch;
}

}  // namespace platform
