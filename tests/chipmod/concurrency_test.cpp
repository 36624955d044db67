// Two callers at once. Threads of one process share the built libsensgate.so
// and libchipmod.so on the simulated board; two processes share a driver
// image that logs where each chip sequence begins and ends. Every caller
// must get what a single caller gets, no register may change, and no
// sequence may run into another.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine_lock.h"
#include "sensor_api.h"
#include "temp_dir.h"

extern char **environ;

namespace {

using testsupport::TempDir;

// The function set of one loaded copy of libsensgate.so.
struct Drv {
#define DRV_MEMBER_(kind, ret, drv, hw, params, args) ret(SENSOR_CALL *drv) params = nullptr;
    SENSOR_FORWARDED_FUNCTIONS(DRV_MEMBER_)
#undef DRV_MEMBER_
};

// libsensgate.so, libchipmod.so and the simulated board's GenPort.sys in a
// directory of their own, on a board whose two processors' core voltages
// and whose fans' divisors differ, so a crossed read shows.
class Runnable {
public:
    Runnable() {
        dir_.CopyIn(SENSGATE_LIB, "libsensgate.so");
        dir_.CopyIn(CHIPMOD_LIB, "libchipmod.so");
        dir_.CopyIn(SIM_IMAGE, "GenPort.sys");
        dir_.Write("board.profile",
                   "cpu0.vcore = 1.6\ncpu1.vcore = 2.0\ndiv.cpu = 2\ndiv.cha = 4\n"
                   "div.pwr = 8\nfan.pwr = 1500\nstatus.1 = 0x21\nstatus.2 = 0x04\n");
        setenv("CORVANE_BOARD", (dir_ / "board.profile").c_str(), 1);
        handle_ = dlopen((dir_ / "libsensgate.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
#define DRV_LOOKUP_(kind, ret, drv, hw, params, args) \
    api.drv = reinterpret_cast<decltype(api.drv)>(dlsym(handle_, #drv));
        SENSOR_FORWARDED_FUNCTIONS(DRV_LOOKUP_)
#undef DRV_LOOKUP_
    }
    ~Runnable() {
        dlclose(handle_);
        unsetenv("CORVANE_BOARD");
    }
    Runnable(const Runnable &) = delete;
    Runnable &operator=(const Runnable &) = delete;

    Drv api;

private:
    TempDir dir_;
    void *handle_ = nullptr;
};

// One value the function set reads, as the two numbers it answers (result
// and the value written through a pointer, or two temperatures).
using Values = std::array<double, 2>;
struct Probe {
    std::string name;
    std::function<Values()> read;
};

// Every reading, limit (mode 'r'), query, fan and the status word, except
// DRV_VCoreaVoltage, which reads whichever processor was selected last.
std::vector<Probe> EveryChannel(const Drv &d) {
    std::vector<Probe> probes;
    auto volts = [&](const char *name, float(SENSOR_CALL *fn)()) {
        probes.push_back({name, [fn] { return Values{fn(), 0}; }});
    };
    auto voltLimit = [&](const char *name, int32_t(SENSOR_CALL *fn)(char, float *)) {
        probes.push_back({name, [fn] {
                              float v = 0;
                              const int32_t r = fn('r', &v);
                              return Values{double(r), v};
                          }});
    };
    auto temperature = [&](const char *name, int32_t(SENSOR_CALL *fn)(float *, float *)) {
        probes.push_back({name, [fn] {
                              float c = 0, f = 0;
                              fn(&c, &f);
                              return Values{c, f};
                          }});
    };
    auto tempLimit = [&](const char *name, int32_t(SENSOR_CALL *fn)(char, char, float *, float *)) {
        probes.push_back({name, [fn] {
                              float c = 0, f = 0;
                              fn('r', 'C', &c, &f);
                              return Values{c, f};
                          }});
    };
    auto fanLimit = [&](const char *name, int32_t(SENSOR_CALL *fn)(char, int32_t *)) {
        probes.push_back({name, [fn] {
                              int32_t rpm = 0;
                              const int32_t r = fn('r', &rpm);
                              return Values{double(r), double(rpm)};
                          }});
    };
#define VOLTS_(fn) volts(#fn, d.fn)
#define LIMIT_(fn) voltLimit(#fn, d.fn)
    VOLTS_(DRV_Vinr0Voltage), VOLTS_(DRV_VinP3_3Voltage), VOLTS_(DRV_VinP5Voltage);
    VOLTS_(DRV_VinP12Voltage), VOLTS_(DRV_VinN12Voltage), VOLTS_(DRV_VinN5Voltage);
    VOLTS_(DRV_5VSB), VOLTS_(DRV_VBattery);
    LIMIT_(DRV_VCoreaHighLimit), LIMIT_(DRV_VCoreaLowLimit), LIMIT_(DRV_Vinr0HighLimit);
    LIMIT_(DRV_Vinr0LowLimit), LIMIT_(DRV_VinP3_3HighLimit), LIMIT_(DRV_VinP3_3LowLimit);
    LIMIT_(DRV_VinP5HighLimit), LIMIT_(DRV_VinP5LowLimit), LIMIT_(DRV_VinP12HighLimit);
    LIMIT_(DRV_VinP12LowLimit), LIMIT_(DRV_VinN12HighLimit), LIMIT_(DRV_VinN12LowLimit);
    LIMIT_(DRV_VinN5HighLimit), LIMIT_(DRV_VinN5LowLimit), LIMIT_(DRV_5VSBHighLimit);
    LIMIT_(DRV_5VSBLowLimit), LIMIT_(DRV_VBatteryHighLimit), LIMIT_(DRV_VBatteryLowLimit);
#undef VOLTS_
#undef LIMIT_
    temperature("DRV_SYSTemperature", d.DRV_SYSTemperature);
    temperature("DRV_CPUTemperature", d.DRV_CPUTemperature);
    temperature("DRV_THRTemperature", d.DRV_THRTemperature);
    tempLimit("DRV_SYSTempHighLimit", d.DRV_SYSTempHighLimit);
    tempLimit("DRV_SYSTempLowLimit", d.DRV_SYSTempLowLimit);
    tempLimit("DRV_CPUTempHighLimit", d.DRV_CPUTempHighLimit);
    tempLimit("DRV_CPUTempLowLimit", d.DRV_CPUTempLowLimit);
    tempLimit("DRV_THRTempHighLimit", d.DRV_THRTempHighLimit);
    tempLimit("DRV_THRTempLowLimit", d.DRV_THRTempLowLimit);
    for (auto [name, fn] : {std::pair{"DRV_CPUFanSpeed", d.DRV_CPUFanSpeed},
                            std::pair{"DRV_CHAFanSpeed", d.DRV_CHAFanSpeed},
                            std::pair{"DRV_PWRFanSpeed", d.DRV_PWRFanSpeed}})
        probes.push_back({name, [fn = fn] { return Values{double(fn()), 0}; }});
    fanLimit("DRV_CPUFanSpeedLowLimit", d.DRV_CPUFanSpeedLowLimit);
    fanLimit("DRV_CHAFanSpeedLowLimit", d.DRV_CHAFanSpeedLowLimit);
    fanLimit("DRV_PWRFanSpeedLowLimit", d.DRV_PWRFanSpeedLowLimit);
    for (const int32_t mask : {SENSOR_VOLT_VINR0, SENSOR_VOLT_P3_3, SENSOR_VOLT_P5, SENSOR_VOLT_P12,
                               SENSOR_VOLT_N12}) {
        auto fn = d.DRV_QueryVoltage;
        probes.push_back({"DRV_QueryVoltage " + std::to_string(mask),
                          [fn, mask] { return Values{fn(mask), 0}; }});
    }
    for (const int32_t mask : {SENSOR_TEMP_CPU, SENSOR_TEMP_THR}) {
        auto fn = d.DRV_QueryTemperature;
        probes.push_back({"DRV_QueryTemperature " + std::to_string(mask), [fn, mask] {
                              float c = 0, f = 0;
                              fn(mask, &c, &f);
                              return Values{c, f};
                          }});
    }
    for (const int32_t mask : {SENSOR_FAN_CPU, SENSOR_FAN_CHA, SENSOR_FAN_PWR}) {
        auto fn = d.DRV_QueryFanSpeed;
        probes.push_back({"DRV_QueryFanSpeed " + std::to_string(mask),
                          [fn, mask] { return Values{double(fn(mask)), 0}; }});
    }
    auto status = d.DRV_RegisterStatus;
    probes.push_back({"DRV_RegisterStatus", [status] {
                          int32_t word = 0;
                          status(&word);
                          return Values{double(word), 0};
                      }});
    return probes;
}

// Every register of the chip through the raw byte calls: bank-select
// register, the common registers 0x20..0x4F, and 0x50..0x5F of banks 0, 1,
// 2 and 5; the bank selection is put back as it was.
std::vector<int> ChipRegisters(const Drv &d) {
    auto read = [&](int index) {
        d.DRVB_OutPortB(0x295, static_cast<uint8_t>(index));
        return d.DRVB_InPortB(0x296);
    };
    std::vector<int> registers;
    const int bankSelect = read(0x4E);
    registers.push_back(bankSelect);
    for (int index = 0x20; index < 0x50; ++index) registers.push_back(read(index));
    for (const int bank : {0, 1, 2, 5}) {
        d.DRVB_OutPortB(0x295, 0x4E);
        d.DRVB_OutPortB(0x296, static_cast<uint8_t>((bankSelect & 0xF8) | bank));
        for (int index = 0x50; index < 0x60; ++index) registers.push_back(read(index));
    }
    d.DRVB_OutPortB(0x295, 0x4E);
    d.DRVB_OutPortB(0x296, static_cast<uint8_t>(bankSelect));
    return registers;
}

TEST(TwoCallers, ThreadsReadingEveryChannelGetTheSingleCallersValuesAndChangeNoRegister) {
    Runnable lib;
    const Drv &d = lib.api;
    ASSERT_EQ(d.DRV_OpenDevFile(), 1);
    char name[16] = "No Matched Chip";
    HardwareInfoB info{0, 0, 0, name};
    ASSERT_EQ(d.DRVB_Initial(&info), 1);

    const std::vector<Probe> probes = EveryChannel(d);
    std::vector<Values> expected;
    for (const Probe &p : probes) expected.push_back(p.read());
    const float core[2] = {d.DRV_QueryVoltage(SENSOR_VOLT_VCORE_CPU1),
                           d.DRV_QueryVoltage(SENSOR_VOLT_VCORE_CPU2)};
    ASSERT_NE(core[0], core[1]) << "the board must tell the processors apart";
    // The core-voltage input shows the processor selected last: the second.
    const std::vector<int> registersBefore = ChipRegisters(d);

    // Three readers walk the channels from different places while a fourth
    // thread switches between the two processors' core voltages, all
    // released at once. A fixed amount of work, not of time: other
    // programs' sequences (tests beside this one) may hold the machine-wide
    // lock now and then.
    constexpr std::size_t kReadsPerReader = 40;
    constexpr int kSwitches = 6;
    std::atomic<bool> go{false};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    auto fail = [&](const std::string &what) {
        const std::lock_guard<std::mutex> hold(failuresLock);
        failures.push_back(what);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (std::size_t i = 0; i < kReadsPerReader; ++i) {
                const std::size_t k = (t * probes.size() / 3 + i) % probes.size();
                const Values got = probes[k].read();
                if (got != expected[k])
                    fail(probes[k].name + " read " + std::to_string(got[0]) + "/" +
                         std::to_string(got[1]));
            }
        });
    }
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int n = 0; n < kSwitches; ++n) {
            const int cpu = n % 2;
            const float got = d.DRV_QueryVoltage(cpu == 0 ? SENSOR_VOLT_VCORE_CPU1
                                                          : SENSOR_VOLT_VCORE_CPU2);
            if (got != core[cpu]) fail("core voltage " + std::to_string(cpu) + " read " +
                                       std::to_string(got));
        }
    });
    go = true;
    for (std::thread &thread : threads) thread.join();

    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << 3 * kReadsPerReader + kSwitches
                                  << " readings wrong, first: " << failures.front();
    d.DRV_QueryVoltage(SENSOR_VOLT_VCORE_CPU2);
    EXPECT_EQ(ChipRegisters(d), registersBefore);
    EXPECT_EQ(d.DRV_CloseDevFile(), 1);
}

// Opens and closes racing each other, alone or with a reading between
// them: a close on one thread may come while another thread's reading is
// inside the chip module, which must not be unloaded under it.
TEST(TwoCallers, RacingOpenReadAndCloseNeverCrashes) {
    struct Case {
        const char *what;
        int threads;
        int rounds;
        bool read;
    };
    for (const Case c : {Case{"open and close", 3, 400, false},
                         Case{"open, read and close", 2, 300, true}}) {
        SCOPED_TRACE(c.what);
        Runnable lib;
        const Drv &d = lib.api;
        EXPECT_EXIT(
            {
                std::vector<std::thread> threads;
                for (int t = 0; t < c.threads; ++t) {
                    threads.emplace_back([&d, c] {
                        for (int i = 0; i < c.rounds; ++i) {
                            d.DRV_OpenDevFile();
                            if (c.read) d.DRV_VinP5Voltage();
                            d.DRV_CloseDevFile();
                        }
                    });
                }
                for (std::thread &thread : threads) thread.join();
                // Whatever the interleaving, the library still opens and reads.
                const int opened = d.DRV_OpenDevFile();
                const float volts = d.DRV_QueryVoltage(SENSOR_VOLT_P5);
                d.DRV_CloseDevFile();
                std::_Exit(opened == 1 && volts > 4.5f ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// ---- two processes -----------------------------------------------------------

pid_t Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv) {
    std::vector<std::string> argStore = args;
    std::vector<char *> argv;
    for (std::string &a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char **e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Two processes hammering the chip: their sequences never interleave, and
// while both want the chip they take turns, sequence by sequence (one that
// lets the chip go and asks again at once does not win it back over the
// one waiting).
TEST(TwoCallers, ChipSequencesOfTwoProcessesNeverInterleaveAndTakeTurns) {
    // One module and one sequence-logging image, loaded by both processes,
    // and a lock of their own (other tests on this machine take the chip too).
    TempDir dir;
    dir.CopyIn(CHIPMOD_LIB, "libchipmod.so");
    dir.CopyIn(SEQUENCE_IMAGE, "GenPort.sys");
    const std::string log = (dir / "sequences.log").string();
    const std::vector<std::string> env = {"CORVANE_SEQUENCE_LOG=" + log,
                                          "XDG_RUNTIME_DIR=" + dir.str(),
                                          "CORVANE_LOCK_DIR=" + dir.str()};
    constexpr int kReadings = 60;  // and every twentieth a core voltage
    // Both begin reading at the same moment, once they have started.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long start = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + 1500;
    std::vector<pid_t> pids;
    for (int i = 0; i < 2; ++i) {
        pids.push_back(Spawn({CHIP_HAMMER, (dir / "libchipmod.so").string(),
                              std::to_string(kReadings), std::to_string(start)},
                             env));
        ASSERT_GT(pids.back(), 0);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hammer " << pid;
    }

    // Each line is "begin PID" or "end PID"; an end must close the begin
    // just before it, of the same process.
    std::ifstream in(log);
    std::string kind;
    long pid = 0;
    long open = 0;
    int interleaved = 0;
    std::map<long, int> sequences;
    std::vector<long> order;  // the process of each whole sequence, in turn
    while (in >> kind >> pid) {
        if (kind == "begin") {
            if (open != 0) ++interleaved;
            open = pid;
        } else {
            if (open != pid) ++interleaved;
            open = 0;
            ++sequences[pid];
            order.push_back(pid);
        }
    }
    EXPECT_EQ(interleaved, 0);
    // The chip ID read, the readings and the core voltages of each process.
    const int perProcess = 1 + kReadings + kReadings / 20;
    ASSERT_EQ(sequences.size(), 2u);
    for (const auto &[process, count] : sequences) EXPECT_EQ(count, perProcess) << process;

    // Until the first one is done, both want the chip all the time: the
    // longest run of one process's sequences then. Taking turns gives 1; a
    // scheduling delay may let one process take two.
    std::map<long, std::size_t> last;
    for (std::size_t i = 0; i < order.size(); ++i) last[order[i]] = i;
    const std::size_t to = std::min(last.begin()->second, std::next(last.begin())->second);
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i <= to; ++i) {
        run = i > 0 && order[i] == order[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 3u) << "one process took the chip " << longest
                           << " times in a row while the other waited";
}

// A process that holds the chip and never lets go (stopped with Ctrl+Z,
// hung): another process's sequence gives up after the lock's bound, reaches
// no port (the holder's half-done sequence stays undisturbed) and answers
// as a chip that does not answer; once the holder is gone, readings come
// back.
TEST(HeldChip, ASequenceThatCannotGetTheChipInTimeTouchesNoPort) {
    TempDir dir;
    dir.CopyIn(CHIPMOD_LIB, "libchipmod.so");
    dir.CopyIn(SEQUENCE_IMAGE, "GenPort.sys");
    const std::string log = (dir / "sequences.log").string();
    setenv("CORVANE_SEQUENCE_LOG", log.c_str(), 1);
    const char *sharedLocks = std::getenv("CORVANE_LOCK_DIR");
    const std::string restoreLocks = sharedLocks != nullptr ? sharedLocks : "";
    setenv("CORVANE_LOCK_DIR", dir.str().c_str(), 1);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        platform::MachineLock lock(platform::kChipLockName);
        const char taken = lock.Lock(60000) == platform::MachineLock::Result::Taken ? 1 : 0;
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 1);

    void *module = dlopen((dir / "libchipmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto open = reinterpret_cast<decltype(&HW_OpenDevFile)>(dlsym(module, "HW_OpenDevFile"));
    const auto close = reinterpret_cast<decltype(&HW_CloseDevFile)>(dlsym(module, "HW_CloseDevFile"));
    const auto p5 = reinterpret_cast<decltype(&HW_VinP5Voltage)>(dlsym(module, "HW_VinP5Voltage"));
    ASSERT_EQ(open(), 1);

    // On a thread, so that a wait without end fails the test instead of
    // hanging it (the holder's end then lets the reading finish).
    const auto start = std::chrono::steady_clock::now();
    std::future<float> reading = std::async(std::launch::async, p5);
    const bool ended = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ended) << "the reading still waits for the chip after 10 s";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const float unanswered = reading.get();
    if (ended) {
        EXPECT_GE(waited, std::chrono::milliseconds(platform::kChipLockWaitMs));
        EXPECT_FALSE(unanswered > 4.5f && unanswered < 5.5f) << "read the board without the lock";
        std::ifstream none(log);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(none), {}), "")
            << "a port was reached without the lock";
    }

    // The holder is gone: the chip answers again, within one sequence.
    const float volts = p5();
    EXPECT_GT(volts, 4.5f);
    EXPECT_LT(volts, 5.5f);
    std::ifstream after(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}),
              "begin " + std::to_string(getpid()) + "\nend " + std::to_string(getpid()) + "\n");
    EXPECT_EQ(close(), 1);
    dlclose(module);
    for (const int fd : ready) ::close(fd);
    unsetenv("CORVANE_SEQUENCE_LOG");
    if (sharedLocks != nullptr) {
        setenv("CORVANE_LOCK_DIR", restoreLocks.c_str(), 1);
    } else {
        unsetenv("CORVANE_LOCK_DIR");
    }
}

}  // namespace
