// What corvmon.exe costs on Windows, run under Wine by
// bench/measure_corvmon_windows.sh (which prints the Linux program's
// figures beside it).
//
//   corvmon_bench tick [ticks]            the device time of a tick
//   corvmon_bench program [seconds]       the running program
//
// tick: one program tick's library calls (the core's CollectTick, the calls
// the device thread makes) through the built sensgate.dll -> chipmod.dll ->
// GenPort service -> the simulated board, in a directory of their own on
// the healthy board. The chip module's requests to the driver are counted
// through its import of DeviceIoControl: the paced ones (byte reads, byte
// writes, dword writes: 3 ms each) and the processor switches (a dword
// write of the general-purpose output register: 300 ms). The waits run on
// GetTickCount, which under Wine advances in steps once a driver is loaded
// (as on Windows with its default timer): a wait of n ms ends at the first
// reading at least n ms on, so on that clock each wait lasts a whole number
// of steps. The floor is therefore each wait rounded up to whole steps of
// the clock as measured here (its mean step), and the tick's device time is
// taken on the same clock; the goal is at most 1.05 times the floor.
//
// program: corvmon.exe hidden behind its icon, as after start-up, on the
// healthy board, with the window tests' probe in its window thread: the
// delay a posted message waits in the window thread's queue while it
// samples (goal: p99 at most 20 ms), then the CPU share of one core and
// the resident memory of the program and of Wine's device host that runs
// the driver (the Linux program runs its driver image in its own process).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "corvmon_driver.h"
#include "core/panel_sampling.h"
#include "core/sensor_library.h"
#include "genport/request.h"
#include "import_slot.h"

namespace {

using namespace wintest;

// ---- tick ----

constexpr double kPacingMs = 3.0;
constexpr double kSettleMs = 300.0;
constexpr std::uint32_t kGeneralPurposeOutputPort = 0x434;  // the healthy board's pm.base + 0x34

struct Counts {
    long paced = 0, settles = 0, requests = 0;
    long long requestTicks = 0;  // performance-counter ticks spent in the requests
} gCounts;
ULONG_PTR gDeviceIoControl = 0;
ULONG_PTR gGetTickCount = 0;

// The chip module's waits, as its clock (GetTickCount, through its
// import) saw them: every reading of a wait lies between two requests, so
// the readings between one request and the next are one wait, from its
// first reading to the one that ended it.
struct Waits {
    bool inWait = false;
    DWORD first = 0, last = 0;
    unsigned long long clockMs = 0;  // the clock's time inside the waits
    long waits = 0;
} gWaits;

void EndWait() {
    if (!gWaits.inWait) return;
    gWaits.clockMs += gWaits.last - gWaits.first;
    ++gWaits.waits;
    gWaits.inWait = false;
}

DWORD WINAPI SeeTickCount() {
    const DWORD now = reinterpret_cast<DWORD(WINAPI *)()>(gGetTickCount)();
    if (!gWaits.inWait) {
        gWaits.inWait = true;
        gWaits.first = now;
    }
    gWaits.last = now;
    return now;
}

BOOL WINAPI CountRequest(HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                         LPDWORD returned, LPOVERLAPPED overlapped) {
    EndWait();
    ++gCounts.requests;
    if (code == GENPORT_READ_BYTE || code == GENPORT_WRITE_BYTE || code == GENPORT_WRITE_DWORD) ++gCounts.paced;
    if (code == GENPORT_WRITE_DWORD && in != nullptr && inLength >= 4 &&
        *static_cast<const std::uint32_t *>(in) == kGeneralPurposeOutputPort)
        ++gCounts.settles;
    LARGE_INTEGER before{}, after{};
    QueryPerformanceCounter(&before);
    const BOOL done = reinterpret_cast<decltype(&DeviceIoControl)>(gDeviceIoControl)(device, code, in, inLength, out,
                                                                                     outLength, returned, overlapped);
    QueryPerformanceCounter(&after);
    gCounts.requestTicks += after.QuadPart - before.QuadPart;
    return done;
}

// The mean step of GetTickCount over about a second (its readings change
// in steps; spinning is fine for so short a look).
double MeanTickStep() {
    DWORD last = GetTickCount();
    while (GetTickCount() == last) {}
    last = GetTickCount();
    const DWORD first = last;
    int steps = 0;
    while (GetTickCount() - first < 1000) {
        const DWORD now = GetTickCount();
        if (now != last) {
            ++steps;
            last = now;
        }
    }
    return steps > 0 ? static_cast<double>(last - first) / steps : 1.0;
}

double FloorOf(double waitMs, double step) { return std::ceil(waitMs / step - 1e-9) * step; }

double Seconds(const LARGE_INTEGER &t, const LARGE_INTEGER &frequency) {
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Tick(int ticks) {
    ProgramDir dir;
    dir.UseSampleProfile("healthy.profile");
    RemoveService("GenPort");
    corvmon::DynamicSensorLibrary library(dir / "sensgate.dll");
    if (library.OpenDevFile() != 1) {
        std::fprintf(stderr, "DRV_OpenDevFile failed\n");
        return 1;
    }
    HMODULE chipmod = GetModuleHandleA("chipmod.dll");
    ULONG_PTR *slot = chipmod != nullptr ? ImportSlot(chipmod, "KERNEL32.dll", "DeviceIoControl") : nullptr;
    if (slot == nullptr) {
        std::fprintf(stderr, "chipmod.dll imports no DeviceIoControl\n");
        return 1;
    }
    gDeviceIoControl = ReplaceImport(slot, reinterpret_cast<ULONG_PTR>(&CountRequest));
    ULONG_PTR *clockSlot = ImportSlot(chipmod, "KERNEL32.dll", "GetTickCount");
    if (clockSlot == nullptr) {
        std::fprintf(stderr, "chipmod.dll imports no GetTickCount\n");
        return 1;
    }
    gGetTickCount = ReplaceImport(clockSlot, reinterpret_cast<ULONG_PTR>(&SeeTickCount));
    const double idleStep = MeanTickStep();
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);

    // A tick first, so the driver's first answers are not in the figures.
    corvmon::CollectTick(library, {false, false});
    double clockMs = 0, wallMs = 0, floorMs = 0, realFloorMs = 0, cpuMs = 0, stepFloorMs = 0;
    long waits = 0;
    long paced = 0, settles = 0, requests = 0;
    double requestMs = 0;
    for (int i = 0; i < ticks; ++i) {
        gCounts = {};
        gWaits = {};
        FILETIME created, exited, kernel0, user0, kernel1, user1;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel0, &user0);
        LARGE_INTEGER wall0{}, wall1{};
        QueryPerformanceCounter(&wall0);
        const DWORD clock0 = GetTickCount();
        const corvmon::TickReadings readings = corvmon::CollectTick(library, {false, false});
        const DWORD clock1 = GetTickCount();
        QueryPerformanceCounter(&wall1);
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel1, &user1);
        if (!readings.failure.empty()) std::fprintf(stderr, "tick failed: %s\n", readings.failure.c_str());
        const auto ms = [](const FILETIME &a, const FILETIME &b) {
            const auto value = [](const FILETIME &t) {
                return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
            };
            return static_cast<double>(value(b) - value(a)) / 10000.0;
        };
        cpuMs += ms(kernel0, kernel1) + ms(user0, user1);
        clockMs += clock1 - clock0;
        wallMs += (Seconds(wall1, frequency) - Seconds(wall0, frequency)) * 1000.0;
        EndWait();
        floorMs += static_cast<double>(gWaits.clockMs);
        waits += gWaits.waits;
        stepFloorMs += gCounts.paced * FloorOf(kPacingMs, idleStep) + gCounts.settles * FloorOf(kSettleMs, idleStep);
        realFloorMs += gCounts.paced * kPacingMs + gCounts.settles * kSettleMs;
        paced += gCounts.paced;
        settles += gCounts.settles;
        requests += gCounts.requests;
        requestMs += static_cast<double>(gCounts.requestTicks) * 1000.0 / static_cast<double>(frequency.QuadPart);
    }
    ReplaceImport(slot, gDeviceIoControl);
    ReplaceImport(clockSlot, gGetTickCount);
    library.CloseDevFile();

    const double n = ticks;
    std::printf("device time per tick (%d ticks on the healthy board):\n", ticks);
    std::printf("  requests %.0f, paced %.0f (3 ms each), processor switches %.0f (300 ms each)\n", requests / n,
                paced / n, settles / n);
    std::printf("  the clock the waits use, GetTickCount: steps of %.2f ms on average when idle; %.0f waits a tick\n",
                idleStep, static_cast<double>(waits) / n);
    std::printf("  floor (the clock's time inside the waits, each ending at the first reading that completes it)\n"
                "  %.1f ms; device time on that clock %.1f ms: %.3f x the floor (goal <= 1.05)\n",
                floorMs / n, clockMs / n, clockMs / floorMs);
    std::printf("  (each wait rounded up to whole idle steps would be %.1f ms)\n", stepFloorMs / n);
    std::printf("  by the performance counter: %.1f ms (the waits' own sum %.1f ms at 1 ms steps); the requests\n"
                "  to the driver in Wine's device host took %.1f ms of it, %.2f ms each\n",
                wallMs / n, realFloorMs / n, requestMs / n, requestMs / static_cast<double>(requests));
    std::printf("  CPU of the calling thread's process: %.2f %% of the device time\n", cpuMs / wallMs * 100.0);
    return clockMs / floorMs <= 1.05 ? 0 : 2;
}

// ---- program ----

// Wine runs each Windows process as a host process: its CPU time and
// resident memory are read where the host keeps them (/proc, through Wine's
// drive Z:), as for the Linux program. Each host's command line names its
// Windows program.
struct HostProcess {
    std::string pid;
    double cpuS = 0;   // user + system time
    double rssMiB = 0;
};

std::string ReadHostFile(const std::string &path) { return ReadWholeFile("Z:" + path); }

std::vector<HostProcess> HostProcesses(const std::string &program) {
    std::vector<HostProcess> found;
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string pid = entry.cFileName;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = ReadHostFile("\\proc\\" + pid + "\\cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.empty()) continue;
        std::string lower = command, wanted = program;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find(wanted) == std::string::npos) continue;
        HostProcess process;
        process.pid = pid;
        // Fields 14 and 15 of stat (after the command's closing bracket:
        // 12 and 13), in clock ticks of 1/100 s.
        const std::string stat = ReadHostFile("\\proc\\" + pid + "\\stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            double ticks = 0;
            for (int i = 1; i <= 13 && fields >> field; ++i)
                if (i == 12 || i == 13) ticks += std::atof(field.c_str());
            process.cpuS = ticks / 100.0;
        }
        const std::string status = ReadHostFile("\\proc\\" + pid + "\\status");
        const std::size_t rss = status.find("VmRSS:");
        if (rss != std::string::npos) process.rssMiB = std::atof(status.c_str() + rss + 6) / 1024.0;
        found.push_back(process);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

const HostProcess *Find(const std::vector<HostProcess> &all, const std::string &pid) {
    for (const HostProcess &p : all)
        if (p.pid == pid) return &p;
    return nullptr;
}

int Program(int seconds) {
    ProgramDir dir;
    dir.UseSampleProfile("healthy.profile");
    Corvmon program(dir.path());
    if (program.WaitForWindow() == nullptr) {
        std::fprintf(stderr, "corvmon.exe did not start\n");
        return 1;
    }
    program.DumpWhen([](const Shown &s) { return s.tray.present; });
    Sleep(5000);  // start-up is not sampling

    // First the CPU and memory without the probe's stamps, then as long
    // again the event-loop delay.
    const std::string exe = dir / "corvmon.exe";
    const std::vector<HostProcess> before = HostProcesses(exe);
    const std::vector<HostProcess> hostsBefore = HostProcesses("winedevice.exe");
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    QueryPerformanceCounter(&end);
    const std::vector<HostProcess> after = HostProcesses(exe);
    const std::vector<HostProcess> hostsAfter = HostProcesses("winedevice.exe");
    const double wallS = Seconds(end, frequency) - Seconds(start, frequency);
    program.Ask(probe::Command::LoopStart);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const std::string loop = program.Ask(probe::Command::LoopReport);

    std::printf("corvmon.exe hidden behind its icon, sampling the healthy board, %.0f s for each figure:\n", wallS);
    double samples = 0, p50 = 0, p99 = 0, max = 0;
    std::sscanf(loop.c_str(), "samples %lf p50_ms %lf p99_ms %lf max_ms %lf", &samples, &p50, &p99, &max);
    std::printf("  window-thread event-loop delay (%.0f probes posted every 50 ms): p50 %.2f ms, p99 %.2f ms "
                "(goal <= 20 ms), max %.2f ms\n",
                samples, p50, p99, max);
    if (before.size() != 1 || after.size() != 1) {
        std::printf("  (the program's host process was not found in /proc)\n");
        return p99 <= 20.0 ? 0 : 2;
    }
    // The device host that serves GenPort: the one that worked meanwhile.
    double hostCpu = 0, hostRss = 0;
    for (const HostProcess &now : hostsAfter)
        if (const HostProcess *then = Find(hostsBefore, now.pid); then != nullptr && now.cpuS - then->cpuS >= hostCpu) {
            hostCpu = now.cpuS - then->cpuS;
            hostRss = now.rssMiB;
        }
    std::printf("  CPU, share of one core: corvmon.exe %.3f %%, Wine's device host running GenPort.sys %.3f %%\n",
                (after[0].cpuS - before[0].cpuS) / wallS * 100.0, hostCpu / wallS * 100.0);
    std::printf("  resident memory: corvmon.exe %.1f MiB, the device host %.1f MiB\n", after[0].rssMiB, hostRss);
    return p99 <= 20.0 ? 0 : 2;
}

}  // namespace

int main(int argc, char *argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    try {
        if (mode == "tick") return Tick(amount > 0 ? amount : 10);
        if (mode == "program") {
            if (!HaveDisplay()) {
                std::fprintf(stderr, "corvmon_bench program: the Wine session has no X display\n");
                return 77;
            }
            return Program(amount > 0 ? amount : 60);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvmon_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: corvmon_bench tick [ticks] | program [seconds]\n");
    return 64;
}
