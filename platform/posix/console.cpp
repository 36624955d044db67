#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

volatile sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int) { g_stopRequested = 1; }

}  // namespace

void WatchStopRequests() noexcept {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a sleep ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested() noexcept { return g_stopRequested != 0; }

void SleepUnlessStopRequested(std::uint32_t milliseconds) noexcept {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000u);
    until.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    // A signal interrupts the sleep (EINTR); any other signal resumes it.
    while (!g_stopRequested) {
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR) return;
    }
}

bool StandardOutputIsTerminal() noexcept { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
