// The cost a forwarder adds: DRV_VinP5Voltage through the interface library
// against HW_VinP5Voltage called directly in the same stand-in module (its
// call log switched off, so the entry itself is a few instructions).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "sensor_api.h"

namespace {

using Reading = float(SENSOR_CALL *)(void);

struct Setup {
    Reading forwarded = nullptr;
    Reading direct = nullptr;

    Setup() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        const std::filesystem::path dir = mkdtemp(pattern);
        std::filesystem::copy_file(SENSGATE_LIB, dir / "libsensgate.so");
        std::filesystem::copy_file(FIXTURE_FULL, dir / "libchipmod.so");
        void *gate = dlopen((dir / "libsensgate.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (gate == nullptr) std::abort();
        auto open = reinterpret_cast<int32_t(SENSOR_CALL *)(void)>(dlsym(gate, "DRV_OpenDevFile"));
        if (open == nullptr || open() != 1) std::abort();
        void *module = dlopen((dir / "libchipmod.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        reinterpret_cast<void (*)(int)>(dlsym(module, "Fixture_SetRecording"))(0);
        forwarded = reinterpret_cast<Reading>(dlsym(gate, "DRV_VinP5Voltage"));
        direct = reinterpret_cast<Reading>(dlsym(module, "HW_VinP5Voltage"));
        std::filesystem::remove_all(dir);  // both stay mapped
    }
};

Setup &Libraries() {
    static Setup setup;
    return setup;
}

void BM_DirectCall(benchmark::State &state) {
    Reading fn = Libraries().direct;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_DirectCall);

void BM_ForwardedCall(benchmark::State &state) {
    Reading fn = Libraries().forwarded;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_ForwardedCall);

}  // namespace

BENCHMARK_MAIN();
