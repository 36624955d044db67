// One sampling tick through the built libchipmod.so and GenPort.sys, with
// the board's physical state from the kernel (the W83782D fixture tree read
// through libsensors, in a private mount namespace) against the simulated
// source (a profile file). Reported per tick: wall time and the process's
// CPU time. Goal: the kernel source costs at most 1.2 times the simulated
// source's CPU per tick.
//
// Needs root for the mount namespace; without it the benchmark says why.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "fixture_sysfs.h"
#include "sensor_api.h"

namespace {

namespace fs = std::filesystem;

std::string g_fixtureProblem;
double g_ratio = 0;

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// libchipmod.so and the real GenPort.sys in a directory of their own.
class Rig {
public:
    Rig() {
        char pattern[] = "/tmp/kernel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        fs::copy_file(CHIPMOD_LIB, dir_ / "libchipmod.so");
        fs::copy_file(GENPORT_IMAGE, dir_ / "GenPort.sys");
        std::ofstream(dir_ / "board.profile") << "# the healthy board without jitter\n";
        module_ = dlopen((dir_ / "libchipmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Rig() {
        if (module_ != nullptr) dlclose(module_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    template <typename Fn>
    Fn Get(const char *name) const {
        return reinterpret_cast<Fn>(dlsym(module_, name));
    }
    bool Ready() const { return module_ != nullptr; }
    std::string Profile() const { return (dir_ / "board.profile").string(); }

private:
    fs::path dir_;
    void *module_ = nullptr;
};

struct Entries {
    decltype(&HW_OpenDevFile) open;
    decltype(&HW_CloseDevFile) close;
    decltype(&HWB_Initial) initial;
    decltype(&HW_QueryVoltage) voltage;
    decltype(&HW_QueryTemperature) temperature;
    decltype(&HW_QueryFanSpeed) fan;
};

struct Totals {
    double wall = 0, cpu = 0;
    int ticks = 0;
    float core = 0;  // the first core voltage read
};

// Opens the device on one source, runs ticks and closes it again.
bool RunTicks(const Entries &e, const std::string &profile, int ticks, Totals *totals) {
    setenv("CORVANE_BOARD", profile.c_str(), 1);
    char name[16] = "No Matched Chip";
    HardwareInfoB info{0, 0, 0, name};
    const bool open = e.open() == 1 && e.initial(&info) == 1;
    unsetenv("CORVANE_BOARD");
    if (!open) return false;
    for (int t = 0; t < ticks; ++t) {
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        // The program's tick: voltages, then temperatures, then fans.
        for (const std::int32_t mask : {0x200, 0x400, 0x4, 0x8, 0x10, 0x20, 0x2}) {
            const float volts = e.voltage(mask);
            if (mask == 0x200) totals->core = volts;
        }
        for (const std::int32_t mask : {0x8, 0x20}) {
            float celsius = 0, fahrenheit = 0;
            benchmark::DoNotOptimize(e.temperature(mask, &celsius, &fahrenheit));
        }
        for (const std::int32_t mask : {0x8, 0x10}) benchmark::DoNotOptimize(e.fan(mask));
        totals->wall += Seconds(CLOCK_MONOTONIC) - wall0;
        totals->cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        ++totals->ticks;
    }
    e.close();
    return true;
}

// Rounds of two ticks on each source in turn, so a busy machine weighs on
// both alike.
void BM_KernelAgainstSimulatedTick(benchmark::State &state) {
    if (!g_fixtureProblem.empty()) {
        state.SkipWithError(g_fixtureProblem.c_str());
        return;
    }
    Rig rig;
    if (!rig.Ready()) {
        state.SkipWithError("cannot load libchipmod.so");
        return;
    }
    const Entries e{rig.Get<decltype(&HW_OpenDevFile)>("HW_OpenDevFile"),
                    rig.Get<decltype(&HW_CloseDevFile)>("HW_CloseDevFile"),
                    rig.Get<decltype(&HWB_Initial)>("HWB_Initial"),
                    rig.Get<decltype(&HW_QueryVoltage)>("HW_QueryVoltage"),
                    rig.Get<decltype(&HW_QueryTemperature)>("HW_QueryTemperature"),
                    rig.Get<decltype(&HW_QueryFanSpeed)>("HW_QueryFanSpeed")};
    Totals simulated, kernel;
    for (auto _ : state) {
        if (!RunTicks(e, rig.Profile(), 2, &simulated) || !RunTicks(e, "", 2, &kernel)) {
            state.SkipWithError("the device does not open");
            return;
        }
    }
    // Both sources show a core voltage of 2.000 V: the ticks read the board.
    for (const Totals *t : {&simulated, &kernel}) {
        if (t->core < 1.99f || t->core > 2.01f) state.SkipWithError("unexpected core voltage");
    }
    auto perTick = [](double seconds, const Totals &t) { return seconds / t.ticks * 1000.0; };
    state.counters["sim_cpu_ms"] = perTick(simulated.cpu, simulated);
    state.counters["kernel_cpu_ms"] = perTick(kernel.cpu, kernel);
    state.counters["sim_wall_ms"] = perTick(simulated.wall, simulated);
    state.counters["kernel_wall_ms"] = perTick(kernel.wall, kernel);
    state.counters["cpu_ratio"] = kernel.cpu / kernel.ticks / (simulated.cpu / simulated.ticks);
    g_ratio = state.counters["cpu_ratio"];
}

BENCHMARK(BM_KernelAgainstSimulatedTick)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv) {
    // Before any thread exists: the mount namespace is the process's own.
    g_fixtureProblem = kerneltest::EnterFixtureSysfs();
    if (g_fixtureProblem.empty()) kerneltest::InstallTree("w83782d");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ratio > 0) {
        std::printf("CPU per tick, kernel source / simulated source: %.2f (goal: at most 1.2)\n",
                    g_ratio);
    }
    return 0;
}
