// corvsense as a user runs it: against the simulated board through the
// runnable directory (real libsensgate.so, libchipmod.so, GenPort.sys), and
// against a stand-in interface library that logs the device calls, to see
// the device closed on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane_install_dirs.h"
#include "temp_dir.h"

extern char **environ;

namespace {

using testsupport::TempDir;

struct Outcome {
    int exitCode = -1;  // 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

// A started program with its standard output and error on pipes.
class Child {
public:
    Child(const std::string &program, const std::vector<std::string> &args,
          const std::vector<std::string> &extraEnv) {
        int outPipe[2], errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("CORVANE_BOARD=", 0) == 0 || entry.rfind("CORVSENSE_", 0) == 0) continue;
            envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char *> envp;
        for (std::string &e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }

    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    // Reads until the standard output contains `text` or the time is up.
    bool WaitForOutput(const std::string &text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (result_.out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    void Signal(int number) { kill(pid_, number); }

    // Reads everything until both pipes close, then reaps the program.
    Outcome Finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_ >= 0 || err_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "program did not end in time";
                break;
            }
            Pump(static_cast<int>(left.count()));
        }
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return result_;
    }

private:
    // One poll round; false when nothing more can come.
    bool Pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready <= 0) return ready == 0;
        ReadFrom(fds[0], &out_, &result_.out);
        ReadFrom(fds[1], &err_, &result_.err);
        return out_ >= 0 || err_ >= 0;
    }

    static void ReadFrom(const pollfd &fd, int *handle, std::string *into) {
        if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
        char buffer[4096];
        const ssize_t n = read(*handle, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<std::size_t>(n));
        } else {
            close(*handle);
            *handle = -1;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    Outcome result_;
};

Outcome RunProgram(const std::string &program, const std::vector<std::string> &args,
            const std::vector<std::string> &env) {
    Child child(program, args, env);
    return child.Finish();
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- against the simulated board ----------------------------------------------

class CorvsenseBoardTest : public ::testing::Test {
protected:
    // Runs the runnable directory's corvsense on a board profile.
    Outcome RunOn(const std::string &profile, const std::vector<std::string> &args = {}) {
        board_.Write("board.profile", profile);
        return RunProgram(CORVSENSE, args, {"CORVANE_BOARD=" + (board_ / "board.profile").string()});
    }

    TempDir board_;
};

TEST_F(CorvsenseBoardTest, HealthyBoardPrintsEveryChannelAndTheIdentity) {
    const Outcome result = RunOn(
        "# healthy board with known limit registers\n"
        "p3_3 = 3.3\n"
        "reg.0.0x2F = 206\n"   // +3.3 V high limit: 3.296 V
        "reg.0.0x30 = 194\n"   // +3.3 V low limit: 3.104 V
        "reg.1.0x55 = 60\n"    // CPU high limit 60.5 C
        "reg.1.0x56 = 0x80\n"
        "reg.0.0x3B = 150\n"   // CPU fan low limit: 4500 rpm at divisor 2
        "status.1 = 0x12\n"
        "status.2 = 0x34\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string &out = result.out;
    EXPECT_NE(out.find("Intel W78x, chip ID 0x30, SMBus base 0x5000"), std::string::npos) << out;
    EXPECT_NE(out.find("Status    0x1234"), std::string::npos) << out;
    for (const char *row : {"CPU1 VCore", "CPU2 VCore", "Vinr0", "+3.3V", "+5V", "+12V", "-12V",
                            "-5V", "+5VSB", "VBat", "SYS", "CPU", "THR", "CHA", "PWR"}) {
        EXPECT_NE(out.find("  " + std::string(row) + " "), std::string::npos) << row << "\n" << out;
    }
    EXPECT_NE(out.find("  +3.3V         3.296 V    3.104 V    3.296 V"), std::string::npos) << out;
    EXPECT_NE(out.find("60.5 C"), std::string::npos) << out;
    EXPECT_NE(out.find("4500 rpm   4500 rpm"), std::string::npos) << out;
    EXPECT_EQ(out.find("N/A"), std::string::npos) << out;
}

TEST_F(CorvsenseBoardTest, EmptySecondSocketShowsNotAvailableInTableAndJson) {
    const std::string profile = "cpu1.vcore = 0\n";
    const Outcome table = RunOn(profile);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("CPU2 VCore        N/A"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("CPU1 VCore        N/A"), std::string::npos) << table.out;

    const Outcome json = RunOn(profile, {"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_EQ(json.out.back(), '\n');
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line";
    EXPECT_NE(json.out.find("{\"name\":\"CPU2 VCore\",\"volts\":0,\"present\":false"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"name\":\"CPU1 VCore\",\"volts\":2,\"present\":true"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"function_set\":[61,3,3,3]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"bus_name\":\"Intel W78x\",\"chip_id\":48"), std::string::npos)
        << json.out;
}

TEST_F(CorvsenseBoardTest, StoppedFanReadsStopped) {
    const Outcome table = RunOn("fan.cha = 0\n");
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("  CHA            stopped"), std::string::npos) << table.out;

    const Outcome json = RunOn("fan.cha = 0\n", {"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"name\":\"CHA\",\"rpm\":-1,\"state\":\"stopped\""), std::string::npos)
        << json.out;
}

TEST_F(CorvsenseBoardTest, BoardWithoutSupportedBridgeFailsInTheProgramsWords) {
    const Outcome result = RunOn("bridge = none\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Initialize device module fail!\r\nError! Get the vendor id of the host bus fail."
              " Chip:No Matched Chip\n");
}

TEST_F(CorvsenseBoardTest, UnsupportedChipFailsWithCodeOneText) {
    const Outcome result = RunOn("chip = 0x90\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "Initialize device module fail!\r\nError! There is no H/W monitoring IC or the H/W "
              "monitoring IC is not supported. Chip:No Matched Chip\n");
}

// ---- against a stand-in library -------------------------------------------------

class CorvsenseFakeTest : public ::testing::Test {
protected:
    // corvsense copied beside a stand-in libsensgate.so in a directory of its own.
    void Install(const char *fakeLibrary) {
        dir_.CopyIn(CORVSENSE, "corvsense");
        std::filesystem::permissions(dir_ / "corvsense", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        if (fakeLibrary != nullptr) dir_.CopyIn(fakeLibrary, "libsensgate.so");
    }
    std::string Program() const { return (dir_ / "corvsense").string(); }
    std::vector<std::string> Env(std::vector<std::string> extra = {}) const {
        extra.push_back("CORVSENSE_FAKE_LOG=" + (dir_ / "calls.log").string());
        return extra;
    }
    std::string Calls() const { return ReadFile(dir_ / "calls.log"); }

    TempDir dir_;
};

TEST_F(CorvsenseFakeTest, OneReadingOpensIdentifiesAndCloses) {
    Install(FAKE_FULL);
    const Outcome result = RunProgram(Program(), {}, Env());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Calls(), "open\ninitial\nclose\n");
    EXPECT_NE(result.out.find("Status    0x1234"), std::string::npos) << result.out;
}

TEST_F(CorvsenseFakeTest, OpenFailureUsesTheProgramsWordsAndClosesNothing) {
    Install(FAKE_FULL);
    struct Case {
        const char *setting;
        const char *expected;
    };
    for (const Case &c : {
             Case{"fail:5", "Open device module fail!\r\nError! Open NT kernel driver fail.\n"},
             Case{"fail:3", "Open device module fail!\r\nError! Load device module fail.\n"},
             Case{"fail:0", "Open device module fail!\r\n\n"},
         }) {
        std::filesystem::remove(dir_ / "calls.log");
        const Outcome result =
            RunProgram(Program(), {}, Env({std::string("CORVSENSE_FAKE_OPEN=") + c.setting}));
        EXPECT_EQ(result.exitCode, 1) << c.setting;
        EXPECT_EQ(result.err, c.expected) << c.setting;
        EXPECT_EQ(Calls(), "open\n") << c.setting;
    }
}

TEST_F(CorvsenseFakeTest, InitialFailureClosesTheOpenDevice) {
    Install(FAKE_FULL);
    const Outcome result = RunProgram(Program(), {}, Env({"CORVSENSE_FAKE_INITIAL=fail:6"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "Initialize device module fail!\r\nError! Get the vendor id of the host bus fail."
              " Chip:No Matched Chip\n");
    EXPECT_EQ(Calls(), "open\ninitial\nclose\n");
}

TEST_F(CorvsenseFakeTest, WatchEndsOnInterruptAndClosesTheDevice) {
    Install(FAKE_FULL);
    for (const int signal : {SIGINT, SIGTERM}) {
        std::filesystem::remove(dir_ / "calls.log");
        Child child(Program(), {"--watch", "--json"}, Env());
        // Two readings, a second apart, then the interrupt.
        ASSERT_TRUE(child.WaitForOutput("]}\n{", std::chrono::seconds(10)));
        child.Signal(signal);
        const Outcome result = child.Finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Calls(), "open\ninitial\nclose\n") << signal;
    }
}

TEST_F(CorvsenseFakeTest, MissingLibraryOrFunctionIsNamed) {
    Install(nullptr);
    Outcome result = RunProgram(Program(), {}, Env());
    EXPECT_EQ(result.exitCode, 2);
    // Not beside the program, so looked for where an installation keeps it.
    const auto installed = dir_.path() / CORVANE_BIN_TO_PRIVATE_LIBDIR / "libsensgate.so";
    EXPECT_NE(result.err.find("cannot load " + installed.lexically_normal().string()),
              std::string::npos)
        << result.err;

    dir_.CopyIn(FAKE_NO_QUERYFAN, "libsensgate.so");
    result = RunProgram(Program(), {}, Env());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("lacks the function DRV_QueryFanSpeed"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log")) << "nothing was called";
}

TEST_F(CorvsenseFakeTest, HelpAndBadOptions) {
    Install(FAKE_FULL);
    Outcome result = RunProgram(Program(), {"--help"}, Env());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("Usage: corvsense [--json] [--watch] [--help]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log")) << "help touches no device";

    result = RunProgram(Program(), {"--frobnicate"}, Env());
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_NE(result.err.find("unknown option '--frobnicate'"), std::string::npos);
}

}  // namespace
