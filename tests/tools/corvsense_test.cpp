// corvsense as a user runs it: against the simulated board through the
// runnable directory (real libsensgate.so, libchipmod.so, GenPort.sys), and
// against a stand-in interface library that logs the device calls, to see
// the device closed on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chip_turns.h"
#include "corvane_version.h"
#include "platform/machine_lock.h"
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
    // `output`: a file that takes the standard output in place of a pipe.
    Child(const std::string &program, const std::vector<std::string> &args,
          const std::vector<std::string> &extraEnv, const char *output = nullptr) {
        int outPipe[2], errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (output != nullptr) {
            posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        }
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        // The test's own entries replace the inherited ones of the same name.
        const auto given = [&](const std::string &entry) {
            return std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string &extra) {
                const std::size_t name = extra.find('=');
                return entry.compare(0, name + 1, extra, 0, name + 1) == 0;
            });
        };
        std::vector<std::string> envStore;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("CORVANE_BOARD=", 0) == 0 || entry.rfind("CORVSENSE_", 0) == 0) continue;
            if (given(entry)) continue;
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
        return WaitFor(result_.out, text, limit);
    }
    // The same for the standard error.
    bool WaitForError(const std::string &text, std::chrono::milliseconds limit) {
        return WaitFor(result_.err, text, limit);
    }
    bool WaitFor(const std::string &stream, const std::string &text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (stream.find(text) == std::string::npos) {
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
                   const std::vector<std::string> &env, const char *output = nullptr) {
    Child child(program, args, env, output);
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
        return RunProgram(CORVSENSE, args, {"CORVANE_BOARD=" + Profile(), "XDG_CONFIG_HOME=" + board_.str()});
    }
    std::string Profile() const { return (board_ / "board.profile").string(); }

    TempDir board_;
};

// The table's line of a sensor (by its feature), runs of blanks made one.
std::string Row(const std::string &table, const std::string &feature) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const std::string squeezed = std::regex_replace(line, std::regex(" +"), " ");
        if (squeezed.find(" " + feature + " ") != std::string::npos) return squeezed;
    }
    return "(no row for " + feature + ")";
}

// The JSON object of a sensor (by its feature) in a reading.
std::string SensorJson(const std::string &json, const std::string &feature) {
    const std::string key = "{\"key\":\"platform_w83781d_656/" + feature + "\"";
    const auto at = json.find(key);
    if (at == std::string::npos) return "(no sensor " + feature + ")";
    return json.substr(at, json.find("}}", at) + 2 - at);
}

TEST_F(CorvsenseBoardTest, HealthyBoardPrintsEverySensorAndTheIdentity) {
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
    // Said first: the readings are the simulated board's.
    EXPECT_EQ(out.rfind("Source    SIMULATED board, chosen by CORVANE_BOARD=" + Profile() +
                            ": simulated W83782D (board profile board.profile)\n"
                            "Chip      Intel W78x, chip ID 0x30, SMBus base 0x5000\n"
                            "Status    0x1234",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("\nw83782d-isa-0290 (platform_w83781d_656)\nAdapter: ISA adapter\n"), std::string::npos)
        << out;
    for (const char *feature : {"in0", "in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8", "temp1",
                                "temp2", "temp3", "fan1", "fan2", "fan3", "intrusion0"})
        EXPECT_EQ(Row(out, feature).rfind("(no row", 0), std::string::npos) << feature << "\n" << out;
    EXPECT_EQ(Row(out, "in2"), "+3.3V in2 3.296 V (min = 3.104 V, max = 3.296 V)");
    // The temperature's low register is its hysteresis, named so; one
    // that is no hysteresis of its limit is left out.
    EXPECT_EQ(Row(out, "temp2"), "CPU temperature temp2 42.5 °C (max = 60.5 °C)");
    EXPECT_EQ(Row(out, "temp1"), "SYS temperature temp1 35.0 °C (max = 60.0 °C, max_hyst = 55.0 °C) ALARM");
    EXPECT_EQ(Row(out, "fan1"), "CPU fan fan1 4500 RPM (min = 4500 RPM)");
    EXPECT_EQ(out.find("n/a"), std::string::npos) << out;
    EXPECT_EQ(out.find(" C "), std::string::npos) << out;
}

// The board's core-voltage input is the chip's in0: the first present
// processor's; an empty socket is no sensor.
TEST_F(CorvsenseBoardTest, AnEmptySocketIsNoSensor) {
    Outcome table = RunOn("cpu1.vcore = 0\n");
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(Row(table.out, "in0"), "CPU1 VCore in0 2.000 V (min = 1.808 V, max = 2.208 V)");
    table = RunOn("cpu0.vcore = 0\n");
    EXPECT_EQ(Row(table.out, "in0"), "CPU2 VCore in0 2.000 V (min = 1.808 V, max = 2.208 V)");

    const Outcome json = RunOn("cpu1.vcore = 0\n", {"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one object on one line";
    EXPECT_EQ(SensorJson(json.out, "in0").rfind("{\"key\":\"platform_w83781d_656/in0\",\"chip\":"
                                                "\"platform_w83781d_656\",\"feature\":\"in0\",\"kind\":"
                                                "\"voltage\",\"unit\":\"V\",\"label\":\"CPU1 VCore\","
                                                "\"name\":\"CPU1 VCore\",\"value\":2,",
                                                0),
              0u)
        << json.out;
    // The chain's own members stay as they were.
    EXPECT_NE(json.out.find("{\"name\":\"CPU2 VCore\",\"volts\":0,\"present\":false"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"function_set\":[61,3,3,3]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"bus_name\":\"Intel W78x\",\"chip_id\":48"), std::string::npos) << json.out;
}

TEST_F(CorvsenseBoardTest, BoardWithoutSupportedBridgeFailsInTheProgramsWords) {
    const Outcome result = RunOn("bridge = none\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Initialize device module fail!\nError! Get the vendor id of the host bus fail."
              " Chip:No Matched Chip\n");
}

TEST_F(CorvsenseBoardTest, UnsupportedChipFailsWithCodeOneText) {
    const Outcome result = RunOn("chip = 0x90\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "Initialize device module fail!\nError! There is no H/W monitoring IC or the H/W "
              "monitoring IC is not supported. Chip:No Matched Chip\n");
}

// A board that breaks one rule: that sensor's warning in the JSON and the
// table, and a CRITICAL verdict for --check naming it. One case a test, so
// they run side by side.
struct FaultCase {
    const char *name;
    const char *profile;
    const char *feature;
    const char *json;       // part of the sensor's JSON object
    const char *row;        // its table row (nullptr: not looked at)
    const char *verdict;    // the start of the --check line
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class CorvsenseFaultTest : public CorvsenseBoardTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CorvsenseFaultTest, RaisesThatSensorsWarningAndACriticalCheck) {
    const FaultCase &c = GetParam();
    const Outcome json = RunOn(c.profile, {"--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(SensorJson(json.out, c.feature).find(c.json), std::string::npos) << json.out;
    // That sensor only.
    EXPECT_EQ(std::regex_search(std::regex_replace(json.out, std::regex("\"warning\":null"), ""),
                                std::regex("\"warning\":\"[a-z]+\".*\"warning\":\"")),
              false)
        << json.out;

    if (c.row != nullptr) {
        const Outcome table = RunOn(c.profile);
        EXPECT_EQ(Row(table.out, c.feature), c.row) << table.out;
    }

    const Outcome check = RunOn(c.profile, {"--check"});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(check.out.rfind(c.verdict, 0), 0u) << check.out;
}

INSTANTIATE_TEST_SUITE_P(
    Board, CorvsenseFaultTest,
    ::testing::Values(
        FaultCase{"StoppedFan", "fan.cha = 0\n", "fan2", "\"value\":0,\"state\":\"warning\",\"warning\":\"low\"",
                  "CHA fan fan2 0 RPM (min = 3000 RPM) WARNING (stopped)",
                  "CRITICAL - simulated board: CHA fan (platform_w83781d_656/fan2) stopped | "},
        FaultCase{"SlowFan", "fan.pwr = 2800\n", "fan3",
                  "\"value\":2800,\"state\":\"normal\",\"warning\":\"low\"", nullptr,
                  "CRITICAL - simulated board: PWR fan (platform_w83781d_656/fan3) 2800 rpm below 3000 rpm | "},
        FaultCase{"HighVoltage", "p12 = 13.5\n", "in4",
                  "\"value\":13.504,\"state\":\"normal\",\"warning\":\"high\"", nullptr,
                  "CRITICAL - simulated board: +12V (platform_w83781d_656/in4) 13.504 V above 12.5856 V | "},
        FaultCase{"HotThermistor", "temp.thr = 61\n", "temp3",
                  "\"value\":61,\"state\":\"normal\",\"warning\":\"high\"",
                  "THR temperature temp3 61.0 °C (max = 60.0 °C, max_hyst = 55.0 °C) WARNING (above 60.0 °C)",
                  "CRITICAL - simulated board: THR temperature (platform_w83781d_656/temp3) 61 C above 60 C | "}),
    [](const ::testing::TestParamInfo<FaultCase> &each) { return std::string(each.param.name); });

// A chassis latch set at a single reading cannot be told from one a power
// loss set: shown as set (table, JSON), named by --check without raising
// its state, and a WARNING only where it was asked for by its key. Nothing
// on standard error: a single reading has no later opening to tell of.
TEST_F(CorvsenseBoardTest, AChassisLatchSetIsShownAndChecksOkUnlessAskedFor) {
    const std::string key = "platform_w83781d_656/intrusion0";
    const Outcome json = RunOn("chassis = open\n", {"--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(SensorJson(json.out, "intrusion0").find("\"value\":1,\"state\":\"latched\",\"warning\":null"),
              std::string::npos)
        << json.out;
    const Outcome table = RunOn("chassis = open\n");
    EXPECT_EQ(Row(table.out, "intrusion0"), "chassis intrusion intrusion0 open ALARM (latched)") << table.out;
    EXPECT_EQ(table.err, "");

    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string start;
    } checks[] = {
        {{"--check"}, 0,
         "OK - simulated board: 15 sensors within their limits; intrusion latch set (no warning): "
         "chassis intrusion (" + key + ") | "},
        {{"--check", "--sensor", key}, 1,
         "WARNING - simulated board: chassis intrusion (" + key + "): chassis-intrusion latch set | " + key +
             "=1;;\n"},
    };
    for (const auto &c : checks) {
        const Outcome check = RunOn("chassis = open\n", c.args);
        EXPECT_EQ(check.exitCode, c.exitCode) << check.out;
        EXPECT_EQ(check.out.rfind(c.start, 0), 0u) << check.out;
        EXPECT_EQ(check.err, "");
    }
    const Outcome closed = RunOn("", {"--check", "--sensor", key});
    EXPECT_EQ(closed.exitCode, 0) << closed.out;
    EXPECT_EQ(closed.out, "OK - simulated board: 1 sensor within their limits | " + key + "=0;;\n");
}

TEST_F(CorvsenseBoardTest, HealthyBoardChecksOkWithPerformanceData) {
    const Outcome check = RunOn("cpu1.vcore = 0\n", {"--check"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // Every sensor: in0..in8, temp1..temp3, fan1..fan3, intrusion0.
    EXPECT_EQ(check.out.rfind("OK - simulated board: 16 sensors within their limits | "
                              "platform_w83781d_656/in0=2V;;1.808:2.208 "
                              "platform_w83781d_656/in1=1.504V;;1.344:1.648 ",
                              0),
              0u)
        << check.out;
    for (const char *perf : {" platform_w83781d_656/in5=-12.0357V;;-13.1863:-10.8 ",
                             " platform_w83781d_656/temp1=35C;;~:60 ",
                             " platform_w83781d_656/fan2=3994rpm;;3000:;0 "})
        EXPECT_NE(check.out.find(perf), std::string::npos) << perf << "\n" << check.out;
    EXPECT_EQ(check.out.back(), '\n');
    EXPECT_EQ(check.out.find('\n'), check.out.size() - 1) << "one line";

    const Outcome json = RunOn("", {"--json"});
    EXPECT_EQ(json.out.find("\"warning\":\""), std::string::npos) << json.out;

    // Picked sensors only.
    const Outcome some = RunOn("", {"--check", "--sensor", "platform_w83781d_656/in2", "--sensor=platform_w83781d_656/fan1"});
    EXPECT_EQ(some.exitCode, 0) << some.out;
    EXPECT_EQ(some.out, "OK - simulated board: 2 sensors within their limits | "
                        "platform_w83781d_656/in2=3.296V;;3.136:3.472 platform_w83781d_656/fan1=4500rpm;;3000:;0\n");
    const Outcome missing = RunOn("", {"--check", "--sensor", "platform_coretemp_0/temp1"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.out, "UNKNOWN - no sensor platform_coretemp_0/temp1 on this machine\n");
}

// --csv: a column per sensor headed by its key; a stopped fan reads 0 rpm.
// -f gives Fahrenheit. With --watch the header comes once, then a line a
// second.
TEST_F(CorvsenseBoardTest, CsvHasAColumnPerSensorKeyedInTheHeader) {
    const char *header =
        "time,platform_w83781d_656/in0,platform_w83781d_656/in1,platform_w83781d_656/in2,"
        "platform_w83781d_656/in3,platform_w83781d_656/in4,platform_w83781d_656/in5,"
        "platform_w83781d_656/in6,platform_w83781d_656/in7,platform_w83781d_656/in8,"
        "platform_w83781d_656/temp1,platform_w83781d_656/temp2,platform_w83781d_656/temp3,"
        "platform_w83781d_656/fan1,platform_w83781d_656/fan2,platform_w83781d_656/fan3,"
        "platform_w83781d_656/intrusion0\n";
    board_.Write("board.profile", "cpu1.vcore = 0\nfan.cpu = 0\n");
    Outcome once = RunProgram(CORVSENSE, {"--csv"}, {"CORVANE_BOARD=" + Profile(), "TZ=<+0530>-5:30"});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    ASSERT_EQ(once.out.rfind(header, 0), 0u) << once.out;
    const std::string line = once.out.substr(std::string(header).size());
    EXPECT_TRUE(std::regex_match(line, std::regex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+05:30,"
                                                  "2,1\\.504,3\\.296,4\\.99968,12\\.032,-12\\.0357,-4\\.99886,"
                                                  "4\\.99968,3\\.008,35,42\\.5,38,0,3994,3375,0\n")))
        << line;

    const Outcome fahrenheit = RunOn("", {"--csv", "-f", "--sensor", "platform_w83781d_656/temp2"});
    ASSERT_EQ(fahrenheit.exitCode, 0) << fahrenheit.err;
    EXPECT_EQ(fahrenheit.out.rfind("time,platform_w83781d_656/temp2\n", 0), 0u) << fahrenheit.out;
    EXPECT_NE(fahrenheit.out.find(",108.5\n"), std::string::npos) << fahrenheit.out;

    board_.Write("board.profile", "cpu1.vcore = 0\nfan.cpu = 0\n");
    Child watch(CORVSENSE, {"--watch", "--csv"}, {"CORVANE_BOARD=" + Profile()});
    ASSERT_TRUE(watch.WaitForOutput(",3375,0\n20", std::chrono::seconds(20)));
    watch.Signal(SIGINT);
    const Outcome watched = watch.Finish();
    EXPECT_EQ(watched.exitCode, 0) << watched.err;
    EXPECT_EQ(watched.out.rfind(header, 0), 0u);
    EXPECT_EQ(watched.out.find("time,", 1), std::string::npos) << "one header: " << watched.out;
    EXPECT_EQ(watched.out.find("\033"), std::string::npos);
}

// Margins inside the limits: a percentage of the band between a voltage's
// limits. One case a test.
struct MarginCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *verdict;
};

void PrintTo(const MarginCase &c, std::ostream *os) { *os << c.name; }

class CorvsenseMarginTest : public CorvsenseBoardTest, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(CorvsenseMarginTest, TurnsANearLimitReadingIntoWarningOrCritical) {
    const MarginCase &c = GetParam();
    const Outcome check = RunOn("p3_3 = 3.456\n", c.args);
    EXPECT_EQ(check.exitCode, c.status) << check.out;
    EXPECT_EQ(check.out.rfind(c.verdict, 0), 0u) << check.out;
}

INSTANTIATE_TEST_SUITE_P(
    Board, CorvsenseMarginTest,
    ::testing::Values(
        MarginCase{"NoMargin", {"--check"}, 0, "OK - simulated board: 16 sensors"},
        MarginCase{"WarningMargin", {"--check", "--warn", "10"}, 1,
                   "WARNING - simulated board: +3.3V (platform_w83781d_656/in2) 3.456 V above 3.4384 V | "
                   "platform_w83781d_656/in0=2V;1.848:2.168;1.808:2.208 "},
        MarginCase{"CriticalMargin", {"--check", "--warn=10", "--crit=5"}, 2,
                   "CRITICAL - simulated board: +3.3V (platform_w83781d_656/in2) 3.456 V above 3.4552 V | "},
        MarginCase{"WithinBoth", {"--check", "--warn", "4.5"}, 0, "OK - simulated board: 16 sensors"}),
    [](const ::testing::TestParamInfo<MarginCase> &each) { return std::string(each.param.name); });

// A warning margin nearer the limits than the critical one is refused.
TEST_F(CorvsenseBoardTest, InvertedMarginsAreRefused) {
    const Outcome warned = RunOn("p3_3 = 3.456\n", {"--check", "--warn", "10"});
    EXPECT_NE(warned.out.find(" platform_w83781d_656/in2=3.456V;3.1696:3.4384;3.136:3.472 "), std::string::npos)
        << warned.out;
    const Outcome inverted = RunOn("", {"--check", "--crit", "10", "--warn", "5"});
    EXPECT_EQ(inverted.exitCode, 64);
    EXPECT_EQ(inverted.out, "");
    EXPECT_EQ(inverted.err.rfind("corvsense: --warn 5 is nearer the limits than --crit 10: a warning comes "
                                 "before the critical state, so --warn must be at least --crit\n",
                                 0),
              0u)
        << inverted.err;
}

// The user's sensors.conf with problems: each is named by file and line,
// the rest applies, and every output stays whole.
TEST_F(CorvsenseBoardTest, ASettingsFileWithProblemsIsNamedAndTheRestApplies) {
    std::filesystem::create_directories(board_ / "corvane");
    const std::string file = (board_ / "corvane" / "sensors.conf").string();
    board_.Write("corvane/sensors.conf",
                 "[platform_w83781d_656/in4]\nname = Rail \"12 V\"\nhigh = 12.3\ncolour = red\n"
                 "[platform_w83781d_656/temp1]\nhigh = 1e9\nlow = warm\n"
                 "[platform_w83781d_656/fan3]\nhidden = yes\nname = " + std::string(10240, 'x') + "\n");
    const Outcome json = RunOn("", {"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    for (const std::string &said : {file + ":6: ", file + ":7: ", file + ":10: "})
        EXPECT_NE(json.err.find("corvsense: " + said), std::string::npos) << said << "\n" << json.err;
    EXPECT_EQ(json.err.find(std::string(200, 'x')), std::string::npos) << "a 10 KB value is not repeated";
    EXPECT_NE(SensorJson(json.out, "in4").find("\"name\":\"Rail \\\"12 V\\\"\""), std::string::npos) << json.out;
    EXPECT_NE(SensorJson(json.out, "in4").find("\"limits\":{\"low\":11.4304,\"high\":12.3,"), std::string::npos)
        << json.out;
    EXPECT_NE(SensorJson(json.out, "temp1").find("\"limits\":{\"low\":null,\"high\":60,"), std::string::npos)
        << "the bad numbers left out: " << json.out;
    EXPECT_EQ(json.out.find("platform_w83781d_656/fan3"), std::string::npos) << "hidden";
    const Outcome table = RunOn("");
    EXPECT_EQ(Row(table.out, "in4"), "Rail \"12 V\" in4 12.032 V (high = 12.300 V yours, min = 11.430 V, max = 12.586 V)");
}


TEST_F(CorvsenseBoardTest, FahrenheitShowsTemperaturesInFahrenheitOnly) {
    const Outcome table = RunOn("", {"-f"});
    EXPECT_EQ(Row(table.out, "temp1"), "SYS temperature temp1 95.0 °F (max = 140.0 °F, max_hyst = 131.0 °F)")
        << table.out;
    EXPECT_EQ(table.out.find("°C"), std::string::npos) << table.out;

    const Outcome check = RunOn("temp.cpu = 71\n", {"--check", "--fahrenheit"});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(check.out.rfind("CRITICAL - simulated board: CPU temperature (platform_w83781d_656/temp2) "
                              "159.8 F above 158 F | ",
                              0),
              0u)
        << check.out;
    EXPECT_NE(check.out.find(" platform_w83781d_656/temp1=95F;;~:140 "), std::string::npos) << check.out;
}

// One read as JSON, byte for byte, the time and the profile's path masked.
TEST_F(CorvsenseBoardTest, OneReadAsJsonMatchesTheGoldenFile) {
    const Outcome json = RunOn(
        "cpu1.vcore = 0\n"       // an empty second socket
        "fan.cha = 0\n"          // a stopped fan
        "reg.0.0x3D = 0\n"       // no low limit for the power-supply fan
        "temp.cpu = 48.5\n"
        "status.1 = 0x04\n"      // +3.3V
        "chassis = open\n",
        {"--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::string text = json.out;
    const std::regex time("^\\{\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"");
    ASSERT_TRUE(std::regex_search(text, time)) << text;
    text.replace(9, 20, "TIME");
    text = std::regex_replace(text, std::regex(Profile()), "PROFILE");
    EXPECT_EQ(text, ReadFile(GOLDEN_DIR "/one-read.json"));
}

// A process that takes the chip's machine-wide lock in `directory` and
// holds it until it is ended.
class ChipHolder {
public:
    explicit ChipHolder(const std::string &directory) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            platform::MachineLock lock(platform::kChipLockName, {directory});
            const char taken = lock.Lock(60000) == platform::MachineLock::Result::Taken ? 1 : 0;
            if (write(ready[1], &taken, 1) != 1) _exit(1);
            for (;;) pause();
        }
        char taken = 0;
        if (pid_ < 0 || read(ready[0], &taken, 1) != 1 || taken != 1)
            throw std::runtime_error("the holder did not take the lock");
        close(ready[0]);
        close(ready[1]);
    }
    ~ChipHolder() { End(); }
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Another process holds the chip and never lets go (stopped with Ctrl+Z,
// hung): a reading fails within about the lock's bound, naming it: its own
// exit status, UNKNOWN for a monitoring system; --watch says so on standard
// error and reads again once the chip is free.
TEST_F(CorvsenseBoardTest, AChipHeldForEverFailsTheReadingWithinABoundNamingTheHolder) {
    TempDir locks;
    ChipHolder holder(locks.str());
    board_.Write("board.profile", "");
    const std::vector<std::string> env = {"CORVANE_BOARD=" + (board_ / "board.profile").string(),
                                          "CORVANE_LOCK_DIR=" + locks.str()};
    const std::string busy = "the chip is busy: held by process " + std::to_string(holder.pid()) +
                             " (corvsense_test)";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    };
    for (const Case &c : {Case{{"--json"}, 75, "", "corvsense: " + busy + "\n"},
                          Case{{"--check"}, 3, "UNKNOWN - " + busy + "\n", ""}}) {
        SCOPED_TRACE(c.args.front());
        const auto start = std::chrono::steady_clock::now();
        Child child(CORVSENSE, c.args, env);
        const Outcome result = child.Finish(std::chrono::seconds(20));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }

    Child watch(CORVSENSE, {"--watch", "--json"}, env);
    EXPECT_TRUE(watch.WaitForError("corvsense: " + busy + "\n", std::chrono::seconds(8)));
    holder.End();
    EXPECT_TRUE(watch.WaitForOutput("]}\n", std::chrono::seconds(10)));
    watch.Signal(SIGINT);
    const Outcome watched = watch.Finish();
    EXPECT_EQ(watched.exitCode, 0);
    EXPECT_EQ(watched.err, "corvsense: " + busy + "\ncorvsense: reading again\n");
}

// The exporter beside a holder that never lets go: at the start and after
// readings went well, each reading fails (corvane_up 0, the holder named on
// standard error) and the last good one stays served; readings come back
// once the holder is gone.
TEST_F(CorvsenseBoardTest, TheExporterServesUpZeroWhileAnotherProcessHoldsTheChip) {
    TempDir locks, textfile;
    board_.Write("board.profile", "");
    const std::vector<std::string> env = {"CORVANE_BOARD=" + (board_ / "board.profile").string(),
                                          "CORVANE_LOCK_DIR=" + locks.str(),
                                          "XDG_CONFIG_HOME=" + (board_ / "config").string()};
    const auto exposition = [&] { return ReadFile(textfile / "corvane.prom"); };
    const auto waitForText = [&](const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (exposition().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    auto busy = std::make_unique<ChipHolder>(locks.str());
    const std::string first = "held by process " + std::to_string(busy->pid());
    Child exporter(CORVSENSE, {"--textfile", textfile.str()}, env);
    EXPECT_TRUE(exporter.WaitForError("reading failed: the chip is busy: " + first, std::chrono::seconds(8)));
    EXPECT_NE(exposition().find("\ncorvane_up 0\n"), std::string::npos) << exposition();
    busy->End();
    EXPECT_TRUE(waitForText("\ncorvane_up 1\n")) << exposition();

    busy = std::make_unique<ChipHolder>(locks.str());
    const std::string second = "held by process " + std::to_string(busy->pid());
    EXPECT_TRUE(exporter.WaitForError("reading failed: the chip is busy: " + second +
                                          " (corvsense_test); serving the last good reading",
                                      std::chrono::seconds(8)));
    EXPECT_TRUE(waitForText("\ncorvane_up 0\n")) << exposition();
    EXPECT_NE(exposition().find("node_hwmon_in_volts{"), std::string::npos) << "the last good reading";
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Finish().exitCode, 0);
}

// While the window reads (its flag raised), corvsense reaches no port: it
// reads in the window's gaps. A flag that stays raised (a window stopped
// mid-tick) holds it up for no longer than the lock's bound at a time.
TEST(CorvsenseRunnable, LeavesTheChipToTheWindowWhileItReads) {
    TempDir dir, locks;
    const std::filesystem::path runnable = std::filesystem::path(CORVSENSE).parent_path();
    dir.CopyIn(CORVSENSE, "corvsense");
    std::filesystem::permissions(dir / "corvsense", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    for (const char *library : {"libsensgate.so", "libchipmod.so"})
        dir.CopyIn((runnable / library).string(), library);
    dir.CopyIn(SEQUENCE_IMAGE, "GenPort.sys");  // logs where each chip sequence begins
    const std::string log = (dir / "sequences.log").string();

    platform::MachineFlag window(corvmon::kWindowFlagName, {locks.str()});
    ASSERT_TRUE(window.Raise());
    const auto start = std::chrono::steady_clock::now();
    Child child((dir / "corvsense").string(), {"--simulated", "--json"},
                {"CORVANE_LOCK_DIR=" + locks.str(), "CORVANE_SEQUENCE_LOG=" + log});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(ReadFile(log), "") << "corvsense took the chip while the window read";
    const Outcome result = child.Finish(std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"voltages\":[{"), std::string::npos) << result.out;
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(CorvsenseRunnable, WithoutTheDriverImageTheCheckIsUnknownWithTheReason) {
    TempDir dir;
    const std::filesystem::path runnable = std::filesystem::path(CORVSENSE).parent_path();
    dir.CopyIn(CORVSENSE, "corvsense");
    std::filesystem::permissions(dir / "corvsense", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    for (const char *library : {"libsensgate.so", "libchipmod.so"})
        dir.CopyIn((runnable / library).string(), library);

    const Outcome check = RunProgram((dir / "corvsense").string(), {"--simulated", "--check"}, {});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_EQ(check.out,
              "UNKNOWN - Open device module fail! The port driver could not be installed or "
              "started.\n");
    EXPECT_NE(check.err.find("failure: StartService func. ErrCode=2L"), std::string::npos)
        << check.err;

    const Outcome plain = RunProgram((dir / "corvsense").string(), {"--simulated"}, {});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("Open device module fail!\n"), std::string::npos) << plain.err;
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
    // The chain chosen, whatever sensors the machine has.
    static std::vector<std::string> Chain(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "--simulated");
        return args;
    }

    TempDir dir_;
};

TEST_F(CorvsenseFakeTest, OneReadingOpensIdentifiesAndCloses) {
    Install(FAKE_FULL);
    const Outcome result = RunProgram(Program(), Chain(), Env());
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
             Case{"fail:5", "Open device module fail!\nError! Open NT kernel driver fail.\n"},
             Case{"fail:3", "Open device module fail!\nError! Load device module fail.\n"},
             Case{"fail:0", "Open device module fail!\n\n"},
         }) {
        std::filesystem::remove(dir_ / "calls.log");
        const Outcome result =
            RunProgram(Program(), Chain(), Env({std::string("CORVSENSE_FAKE_OPEN=") + c.setting}));
        EXPECT_EQ(result.exitCode, 1) << c.setting;
        EXPECT_EQ(result.err, c.expected) << c.setting;
        EXPECT_EQ(Calls(), "open\n") << c.setting;
    }
}

TEST_F(CorvsenseFakeTest, InitialFailureClosesTheOpenDevice) {
    Install(FAKE_FULL);
    const Outcome result = RunProgram(Program(), Chain(), Env({"CORVSENSE_FAKE_INITIAL=fail:6"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "Initialize device module fail!\nError! Get the vendor id of the host bus fail."
              " Chip:No Matched Chip\n");
    EXPECT_EQ(Calls(), "open\ninitial\nclose\n");
}

TEST_F(CorvsenseFakeTest, WatchEndsOnInterruptAndClosesTheDevice) {
    Install(FAKE_FULL);
    for (const int signal : {SIGINT, SIGTERM}) {
        std::filesystem::remove(dir_ / "calls.log");
        Child child(Program(), Chain({"--watch", "--json"}), Env());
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
    Outcome result = RunProgram(Program(), Chain(), Env());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("cannot load " + (dir_ / "libsensgate.so").string()),
              std::string::npos)
        << result.err;

    dir_.CopyIn(FAKE_NO_QUERYFAN, "libsensgate.so");
    result = RunProgram(Program(), Chain(), Env());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("lacks the function DRV_QueryFanSpeed"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log")) << "nothing was called";
}

TEST_F(CorvsenseFakeTest, HelpAndVersionTouchNoDevice) {
    Install(FAKE_FULL);
    Outcome result = RunProgram(Program(), {"--help"}, Env());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Usage: corvsense [--once | --watch] [--json | --csv | --list] [-f] [--sensor KEY]...\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("JSON keys:"), std::string::npos);

    result = RunProgram(Program(), {"--version"}, Env());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "corvsense " CORVANE_VERSION "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log")) << "no device call";
}

TEST_F(CorvsenseFakeTest, BadUsageShowsTheUsageOnStandardErrorWithStatus64) {
    Install(FAKE_FULL);
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    };
    for (const Case &c : {
             Case{{"--frobnicate"}, "unknown option '--frobnicate'"},
             Case{{"--warnx"}, "unknown option '--warnx'"},
             Case{{"--once", "--watch"}, "--once and --watch exclude each other"},
             Case{{"--check", "--json"}, "no --json or --watch"},
             Case{{"--check", "--watch"}, "no --json or --watch"},
             Case{{"--check", "--csv"}, "--check prints its own line: no --csv or --list"},
             Case{{"--csv", "--json"}, "--json, --csv and --list exclude each other"},
             Case{{"--list", "--watch"}, "--list reads once: no --watch"},
             Case{{"--check", "--crit", "10", "--warn", "5"}, "--warn 5 is nearer the limits than --crit 10"},
             Case{{"--sensor", "coretemp/Temp1"}, "'coretemp/Temp1' is not a sensor key"},
             Case{{"--interval", "0"}, "--interval needs a number of seconds from 0.1 to 3600"},
             Case{{"--sensors-config"}, "--sensors-config needs a file"},
             Case{{"--warn", "5"}, "--warn and --crit belong to --check"},
             Case{{"--check", "--crit=101"}, "--crit needs a percentage from 0 to 100"},
             Case{{"--check", "--warn", "5%"}, "--warn needs a percentage from 0 to 100"},
             Case{{"--check", "--warn"}, "--warn needs a percentage from 0 to 100"},
         }) {
        const Outcome result = RunProgram(Program(), Chain(c.args), Env());
        EXPECT_EQ(result.exitCode, 64) << c.reason;
        EXPECT_EQ(result.out, "") << c.reason;
        EXPECT_EQ(result.err.rfind("corvsense: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Usage: corvsense"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log")) << "no device call";
}

// Every write is checked: output that cannot be written ends the program
// with the reason, the device closed, also in the middle of --watch.
// The fake chip's status word has the chassis latch set: --watch says once
// that it was set before the first reading.
const char *const kFakeLatchSaid =
    "corvsense: platform_w83781d_656/intrusion0 (chassis intrusion): the chassis-intrusion latch was "
    "already set at the first reading (a CMOS reset or a power loss sets it, and it stays set where no "
    "case switch is wired), so it is no warning; to be told of the next opening, clear it at its chip "
    "(the sensor interface library's DRV_ResetChassis)\n";

TEST_F(CorvsenseFakeTest, AnOutputThatCannotBeWrittenEndsTheProgramWithTheReason) {
    Install(FAKE_FULL);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *calls;
    };
    for (const Case &c : {
             Case{{}, 74, "open\ninitial\nclose\n"},
             Case{{"--json"}, 74, "open\ninitial\nclose\n"},
             Case{{"--watch"}, 74, "open\ninitial\nclose\n"},
             Case{{"--watch", "--json"}, 74, "open\ninitial\nclose\n"},
             Case{{"--watch", "--csv"}, 74, "open\ninitial\nclose\n"},
             Case{{"--check"}, 3, "open\ninitial\nclose\n"},
             Case{{"--help"}, 74, ""},
         }) {
        const std::string label = c.args.empty() ? "(none)" : c.args.front() + " ...";
        std::filesystem::remove(dir_ / "calls.log");
        const Outcome result =
            RunProgram(Program(), Chain(c.args), Env(), "/dev/full");
        EXPECT_EQ(result.exitCode, c.exitCode) << label;
        const bool watch = !c.args.empty() && c.args.front() == "--watch";
        EXPECT_EQ(result.err, std::string(watch ? kFakeLatchSaid : "") +
                                  "corvsense: cannot write to standard output: No space left on device\n")
            << label;
        EXPECT_EQ(Calls(), c.calls) << label;
    }
}

// A full disk in the middle of --watch --csv: the part of a line that
// reached the file is cut off again, so the file holds whole lines only
// (as corvmon's log does), and the program ends with the reason.
TEST_F(CorvsenseFakeTest, AFullDiskLeavesOnlyWholeCsvLines) {
    Install(FAKE_FULL);
    const Outcome once = RunProgram(Program(), Chain({"--csv"}), Env());
    ASSERT_EQ(once.exitCode, 0) << once.err;
    ASSERT_EQ(std::count(once.out.begin(), once.out.end(), '\n'), 2) << once.out;

    // Room for the header, a line and part of the next: the file may grow
    // no further, as on a full disk (byte for byte, unlike a small file
    // system). The program inherits the limit, and SIGXFSZ ignored.
    const std::string path = (dir_ / "out.csv").string();
    dir_.Write("out.csv", "");
    std::filesystem::remove(dir_ / "calls.log");
    const rlim_t room = static_cast<rlim_t>(once.out.size() + 40);
    std::optional<Child> child;
    {
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = room;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        child.emplace(Program(), Chain({"--watch", "--csv"}), Env(), path.c_str());
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    const Outcome result = child->Finish();
    EXPECT_EQ(result.exitCode, 74);
    EXPECT_EQ(result.err, std::string(kFakeLatchSaid) + "corvsense: cannot write to standard output: File too large\n");
    const std::string written = ReadFile(path);
    EXPECT_EQ(written.size(), once.out.size()) << written;
    EXPECT_EQ(written.substr(0, written.find('\n') + 1), once.out.substr(0, once.out.find('\n') + 1));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
    EXPECT_EQ(Calls(), "open\ninitial\nclose\n");
}

}  // namespace
