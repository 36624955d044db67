// How long programs take from start to exit, whole process, in alternating
// rounds so both see the same machine:
//
//   start_to_exit RUNS -- PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
//
// Each program is started RUNS times (standard output to /dev/null), and
// its wall time from posix_spawn to its reaping is taken; reported per
// program: the median, the fastest and the slowest run, and the CPU time
// its runs took (their resource usage, user + system) on average.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Program {
    std::vector<std::string> args;
    std::vector<double> wallMs;
    double cpuMs = 0;
};

double RunOnce(Program &p) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (std::string &a : p.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "start_to_exit: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    p.cpuMs += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: start_to_exit RUNS -- PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...\n");
        return 64;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            programs.emplace_back();
        } else if (!programs.empty()) {
            programs.back().args.emplace_back(argv[i]);
        }
    }
    // One run each first, not counted: the files in the page cache.
    for (Program &p : programs) RunOnce(p), p.cpuMs = 0;
    for (int r = 0; r < runs; ++r)
        for (Program &p : programs) p.wallMs.push_back(RunOnce(p));
    for (Program &p : programs) {
        std::sort(p.wallMs.begin(), p.wallMs.end());
        std::string line;
        for (const std::string &a : p.args) line += (line.empty() ? "" : " ") + a;
        std::printf("%-60s median %.2f ms, fastest %.2f ms, slowest %.2f ms, CPU %.2f ms a run (%d runs)\n",
                    line.c_str(), p.wallMs[p.wallMs.size() / 2], p.wallMs.front(), p.wallMs.back(),
                    p.cpuMs / runs, runs);
    }
    return 0;
}
