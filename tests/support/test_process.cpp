// What every test program sets up for itself before main, linked into each
// one, so it holds however the program is started (by ctest or by hand):
//
// - The real power-off request refuses (CORVANE_FORBID_POWEROFF), also in
//   every program a test starts, which inherit it.
// - The chip is taken under lock files of the process's own. ctest runs the
//   cases side by side, each a process of its own; had they shared one lock
//   directory, a case would queue behind the chip sequences of every case
//   beside it, and with enough of them a wait would outlast the lock's
//   bound: the reading fails "the chip is busy" although nothing is wrong.
//   So when the run names a root for the locks (CORVANE_TEST_LOCK_ROOT), the
//   process makes a directory of its own under it and points
//   CORVANE_LOCK_DIR there. The programs a case starts inherit it, so the
//   readers a case puts side by side on purpose still share their chip.
//   Without a root (a test started by hand) the locks are the machine's.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestProcess {
public:
    TestProcess() {
        ::setenv("CORVANE_FORBID_POWEROFF", "1", 1);
        const char *root = ::getenv("CORVANE_TEST_LOCK_ROOT");
        if (root == nullptr || root[0] != '/') return;
        std::string pattern = std::string(root) + "/process-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        locks_ = pattern;
        owner_ = ::getpid();
        ::setenv("CORVANE_LOCK_DIR", locks_.c_str(), 1);
    }
    ~TestProcess() {
        // A forked child (a death test) that ends normally leaves the
        // directory to its parent.
        if (locks_.empty() || ::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(locks_, ignored);
    }
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

private:
    std::string locks_;
    pid_t owner_ = 0;
};

const TestProcess kTestProcess;

}  // namespace
