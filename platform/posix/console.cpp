#include "platform/console.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "monotonic_deadline.h"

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
    // A reader that goes away (the end of a pipe closed) shows as a failed
    // write, which the program reports and ends on like any other, closing
    // what it opened, instead of a silent end by signal.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() noexcept { return g_stopRequested != 0; }

void SleepUnlessStopRequested(std::uint32_t milliseconds) noexcept {
    const timespec until = MonotonicDeadline(milliseconds);
    // A signal interrupts the sleep (EINTR); any other signal resumes it.
    while (!g_stopRequested) {
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR) return;
    }
}

void StartThreadsDeafToStopRequests(const std::function<void()> &start) {
    // A new thread inherits the signal mask of the thread that starts it.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    try {
        start();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool StandardOutputIsTerminal() noexcept { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
