// One reading of the whole Intel desktop fixture tree by the sensor set
// (the kernel source's reader threads, the look at /sys/class/hwmon, the
// settings file's stamp, every sensor judged) against the bare floor: a
// loop of sensors_get_value (the shared libsensors, initialised with the
// same configuration) over the same subfeature files the readings read,
// as often as they read them: every input and alarm flag at every reading,
// the limits at every tenth (KernelOptions::limitsEvery; the readings here
// follow each other faster than the limits' age). Beside it, for scale,
// the floor of every file at every reading (what a reading read before
// the limits were read less often). Rounds alternate between the three,
// so a busy machine weighs on all alike. Reported per reading: the
// process's CPU time (every thread's) and wall time. Goal: the set costs
// at most 1.2 times the floor's CPU.
//
// Needs root for the mount namespace; without it the benchmark says why.
#include <sensors/sensors.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixture_sysfs.h"
#include "kernel_source.h"
#include "sensor_set.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::sensors;

std::string g_fixtureProblem;
double g_ratio = 0, g_setCpuUs = 0, g_floorCpuUs = 0, g_everyFileCpuUs = 0;
std::size_t g_files = 0, g_limits = 0, g_sensors = 0;

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The floor: the same files through the shared libsensors.
class Floor {
public:
    explicit Floor(const std::vector<KernelSource::ReadItem> &items, const std::string &config) {
        std::FILE *file = std::fopen(config.c_str(), "r");
        ok_ = file != nullptr && sensors_init(file) == 0;
        if (file != nullptr) std::fclose(file);
        if (!ok_) return;
        for (const auto &item : items) {
            int nr = 0;
            bool found = false;
            while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &nr)) {
                char name[256];
                sensors_snprintf_chip_name(name, sizeof name, chip);
                if (item.chip != name) continue;
                int fnr = 0;
                while (const sensors_feature *f = sensors_get_features(chip, &fnr)) {
                    int snr = 0;
                    while (const sensors_subfeature *s = sensors_get_all_subfeatures(chip, f, &snr)) {
                        if (item.file == s->name) {
                            reads_.push_back({chip, s->number, item.limit});
                            found = true;
                        }
                    }
                }
            }
            ok_ = ok_ && found;
        }
    }
    ~Floor() { sensors_cleanup(); }
    bool ok() const { return ok_; }
    std::size_t size() const { return reads_.size(); }
    // One reading: the limits too where `limits`.
    void Read(bool limits) const {
        for (const Item &item : reads_) {
            if (item.limit && !limits) continue;
            double value = 0;
            benchmark::DoNotOptimize(sensors_get_value(item.chip, item.number, &value));
            benchmark::DoNotOptimize(value);
        }
    }

private:
    struct Item {
        const sensors_chip_name *chip;
        int number;
        bool limit;
    };
    bool ok_ = false;
    std::vector<Item> reads_;
};

void BM_SetReadingAgainstFloor(benchmark::State &state) {
    if (!g_fixtureProblem.empty()) {
        state.SkipWithError(g_fixtureProblem.c_str());
        return;
    }
    const std::string config = (kerneltest::TreeDirectory("desktop") / "sensors3.conf").string();
    auto source = KernelSource::Open({.configFile = config});
    if (!source) {
        state.SkipWithError(source.error().c_str());
        return;
    }
    const auto items = (*source)->ReadItems();
    const Floor floor(items, config);
    if (!floor.ok() || floor.size() != items.size()) {
        state.SkipWithError("the floor finds other subfeatures than the set reads");
        return;
    }
    const fs::path settings = fs::temp_directory_path() / "corvane-sensor-set-bench.conf";
    std::ofstream(settings) << "[platform_coretemp_0/temp1]\nname = CPU\nhigh = 90\n";
    SensorSet set(std::move(*source), {.settingsPath = settings.string()});
    set.ReadNow();  // reads the limits too, as every tenth one after it
    set.TakeMessages();

    // Rounds of 20 readings: each reads the limits at its 10th and 20th.
    constexpr int kRound = 20, kLimitsEvery = 10;
    static_assert(kRound % kLimitsEvery == 0);
    double setCpu = 0, setWall = 0, floorCpu = 0, floorWall = 0, everyFileCpu = 0;
    long readings = 0;
    for (auto _ : state) {
        double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
        for (int k = 1; k <= kRound; ++k) floor.Read(k % kLimitsEvery == 0);
        floorCpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        floorWall += Seconds(CLOCK_MONOTONIC) - wall0;
        cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        wall0 = Seconds(CLOCK_MONOTONIC);
        for (int k = 0; k < kRound; ++k) set.ReadNow();
        setCpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        setWall += Seconds(CLOCK_MONOTONIC) - wall0;
        cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int k = 0; k < kRound; ++k) floor.Read(true);
        everyFileCpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        readings += kRound;
    }
    fs::remove(settings);
    if (!set.TakeMessages().empty() || set.Find("platform_coretemp_0/temp1")->name != "CPU") {
        state.SkipWithError("the readings did not read the tree as it is");
        return;
    }
    const double n = static_cast<double>(readings);
    state.counters["set_cpu_us"] = setCpu / n * 1e6;
    state.counters["floor_cpu_us"] = floorCpu / n * 1e6;
    state.counters["set_wall_us"] = setWall / n * 1e6;
    state.counters["floor_wall_us"] = floorWall / n * 1e6;
    state.counters["every_file_cpu_us"] = everyFileCpu / n * 1e6;
    state.counters["cpu_ratio"] = setCpu / floorCpu;
    g_ratio = setCpu / floorCpu;
    g_setCpuUs = setCpu / n * 1e6;
    g_floorCpuUs = floorCpu / n * 1e6;
    g_everyFileCpuUs = everyFileCpu / n * 1e6;
    g_files = items.size();
    for (const auto &item : items) g_limits += item.limit ? 1 : 0;
    g_sensors = set.sensors().size();
}

BENCHMARK(BM_SetReadingAgainstFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char **argv) {
    // Before any thread exists: the mount namespace is the process's own.
    g_fixtureProblem = kerneltest::EnterFixtureSysfs();
    if (g_fixtureProblem.empty()) kerneltest::InstallTree("desktop");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ratio > 0) {
        std::printf("One reading of the Intel desktop tree (%zu sensors; %zu files, %zu of them limits "
                    "read at every tenth reading): set %.1f us CPU, floor of the same reads %.1f us "
                    "CPU; set / floor: %.2f (goal: at most 1.2). Every file at every reading: %.1f "
                    "us CPU\n",
                    g_sensors, g_files, g_limits, g_setCpuUs, g_floorCpuUs, g_ratio, g_everyFileCpuUs);
    }
    return 0;
}
