// Linked into every GoogleTest program: before main, the program moves the
// machine-wide locks (CORVANE_LOCK_DIR) into a fresh directory of its own
// below the one CTest gives, and removes it when it ends. CTest runs each
// case as a program of its own, side by side with the others, so every
// case has the chip to itself, as one reader on its machine: a case never
// waits for the chip while another case reads it, however many run at
// once. Cases about sharing the chip start their readers on a lock
// directory they make for them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct OwnLockDir {
    OwnLockDir() {
        const char *given = std::getenv("CORVANE_LOCK_DIR");
        if (given == nullptr || given[0] != '/') return;
        std::string pattern = std::string(given) + "/run-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;  // the shared directory stays
        path = pattern;
        owner = ::getpid();
        ::setenv("CORVANE_LOCK_DIR", path.c_str(), 1);
    }
    ~OwnLockDir() {
        // A forked child that ends normally leaves the directory to its parent.
        if (path.empty() || ::getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    pid_t owner = 0;
};

const OwnLockDir ownLockDir;

}  // namespace
