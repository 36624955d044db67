// Detection plus one sampling tick's worth of queries through the built
// libchipmod.so on the driver route (service, device, simulated-board
// GenPort.sys), against the floor its mandated waits set: 3 ms before every
// paced request and 300 ms after every switch of the processor selection.
//
// Reported per iteration: wall time over that floor (goal: at most 1.05) and
// the process's CPU time as a share of the wall time (goal: below 5%).
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "sensor_api.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPacingMs = 3.0;
constexpr double kSettleMs = 300.0;
// The default board's power-management base is 0x400.
constexpr std::uint32_t kGeneralPurposeOutputPort = 0x434;

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Fn>
Fn Symbol(void *library, const char *name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// libchipmod.so with the counting image as its GenPort.sys, in a directory
// of their own.
class Rig {
public:
    Rig() {
        char pattern[] = "/tmp/chipmod-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        fs::copy_file(CHIPMOD_LIB, dir_ / "libchipmod.so");
        fs::copy_file(COUNTING_IMAGE, dir_ / "GenPort.sys");
        // The same loaded copy the service starts, for its counters.
        image_ = dlopen((dir_ / "GenPort.sys").c_str(), RTLD_NOW | RTLD_LOCAL);
        module_ = dlopen((dir_ / "libchipmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Rig() {
        if (module_ != nullptr) dlclose(module_);
        if (image_ != nullptr) dlclose(image_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    bool Ready() const { return module_ != nullptr && image_ != nullptr; }

    void *module_ = nullptr;
    void *image_ = nullptr;

private:
    fs::path dir_;
};

void BM_DetectionAndOneTick(benchmark::State &state) {
    Rig rig;
    if (!rig.Ready()) {
        state.SkipWithError("cannot load libchipmod.so or the counting image");
        return;
    }
    const auto open = Symbol<decltype(&HW_OpenDevFile)>(rig.module_, "HW_OpenDevFile");
    const auto close = Symbol<decltype(&HW_CloseDevFile)>(rig.module_, "HW_CloseDevFile");
    const auto initial = Symbol<decltype(&HWB_Initial)>(rig.module_, "HWB_Initial");
    const auto voltage = Symbol<decltype(&HW_QueryVoltage)>(rig.module_, "HW_QueryVoltage");
    const auto temperature =
        Symbol<decltype(&HW_QueryTemperature)>(rig.module_, "HW_QueryTemperature");
    const auto fan = Symbol<decltype(&HW_QueryFanSpeed)>(rig.module_, "HW_QueryFanSpeed");
    const auto reset = Symbol<void (*)(std::uint32_t)>(rig.image_, "CountingImageReset");
    const auto paced = Symbol<std::uint64_t (*)()>(rig.image_, "CountingImagePaced");
    const auto settles = Symbol<std::uint64_t (*)()>(rig.image_, "CountingImageSettles");
    if (open() != 1) {
        state.SkipWithError("HW_OpenDevFile failed");
        return;
    }

    double wall = 0, cpu = 0, floor = 0;
    std::uint64_t pacedTotal = 0, settleTotal = 0;
    for (auto _ : state) {
        reset(kGeneralPurposeOutputPort);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);

        char name[16] = "No Matched Chip";
        HardwareInfoB info{0, 0, 0, name};
        benchmark::DoNotOptimize(initial(&info));
        // The program's tick: voltages, then temperatures, then fans.
        for (const std::int32_t mask : {0x200, 0x400, 0x4, 0x8, 0x10, 0x20, 0x2})
            benchmark::DoNotOptimize(voltage(mask));
        for (const std::int32_t mask : {0x8, 0x20}) {
            float celsius = 0, fahrenheit = 0;
            benchmark::DoNotOptimize(temperature(mask, &celsius, &fahrenheit));
        }
        for (const std::int32_t mask : {0x8, 0x10}) benchmark::DoNotOptimize(fan(mask));

        wall += Seconds(CLOCK_MONOTONIC) - wall0;
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        pacedTotal += paced();
        settleTotal += settles();
        floor += (static_cast<double>(paced()) * kPacingMs +
                  static_cast<double>(settles()) * kSettleMs) / 1000.0;
    }
    close();

    const double n = static_cast<double>(state.iterations());
    state.counters["paced_requests"] = static_cast<double>(pacedTotal) / n;
    state.counters["settle_waits"] = static_cast<double>(settleTotal) / n;
    state.counters["floor_ms"] = floor / n * 1000.0;
    state.counters["wall_ms"] = wall / n * 1000.0;
    state.counters["wall_over_floor"] = floor > 0 ? wall / floor : 0.0;
    state.counters["cpu_share_pct"] = wall > 0 ? cpu / wall * 100.0 : 0.0;
}

BENCHMARK(BM_DetectionAndOneTick)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
