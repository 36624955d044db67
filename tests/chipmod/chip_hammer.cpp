// Drives chip sequences through a chip module as fast as its pacing allows,
// for the two-process test: chip_hammer LIBCHIPMOD COUNT [START] opens the
// module's device, identifies the chip, waits until the monotonic clock
// shows START milliseconds (so two hammers begin together), reads the +5 V
// input COUNT times and, before every twentieth reading, the first or
// second processor's core voltage (the processor switch and its settling
// wait), then closes the device. Exit status 0 when every call answered as
// it should.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "sensor_api.h"

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: chip_hammer LIBCHIPMOD COUNT [START]\n");
        return 64;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "chip_hammer: %s\n", dlerror());
        return 2;
    }
    const auto open = reinterpret_cast<decltype(&HW_OpenDevFile)>(dlsym(module, "HW_OpenDevFile"));
    const auto close = reinterpret_cast<decltype(&HW_CloseDevFile)>(dlsym(module, "HW_CloseDevFile"));
    const auto initial = reinterpret_cast<decltype(&HWB_Initial)>(dlsym(module, "HWB_Initial"));
    const auto p5 = reinterpret_cast<decltype(&HW_VinP5Voltage)>(dlsym(module, "HW_VinP5Voltage"));
    const auto query = reinterpret_cast<decltype(&HW_QueryVoltage)>(dlsym(module, "HW_QueryVoltage"));
    if (open() != 1) return 1;
    char name[16] = "No Matched Chip";
    HardwareInfoB info{0, 0, 0, name};
    int failures = initial(&info) == 1 ? 0 : 1;
    const int count = std::atoi(argv[2]);
    if (argc == 4) {
        const long long start = std::atoll(argv[3]);
        const timespec at{static_cast<time_t>(start / 1000), static_cast<long>(start % 1000) * 1000000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i % 20 == 0) {
            const float core = query(i % 40 == 0 ? SENSOR_VOLT_VCORE_CPU1 : SENSOR_VOLT_VCORE_CPU2);
            if (core < 1.0f) ++failures;
        }
        const float volts = p5();
        if (volts < 4.5f || volts > 5.5f) ++failures;
    }
    if (close() != 1) ++failures;
    if (failures != 0) std::fprintf(stderr, "chip_hammer: %d wrong answers\n", failures);
    return failures == 0 ? 0 : 1;
}
