#include "platform/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

std::atomic<bool> g_stopRequested{false};
// Set by a stop request; a sleep waits on it. Manual reset: it stays set.
HANDLE g_stopEvent = nullptr;

// Runs on a thread of its own that the system starts for the console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_stopRequested = true;
        if (g_stopEvent != nullptr) SetEvent(g_stopEvent);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void WatchStopRequests() noexcept {
    if (g_stopEvent == nullptr) g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() noexcept { return g_stopRequested; }

void SleepUnlessStopRequested(std::uint32_t milliseconds) noexcept {
    if (g_stopRequested) return;
    if (g_stopEvent != nullptr) {
        WaitForSingleObject(g_stopEvent, milliseconds);
    } else {
        Sleep(milliseconds);
    }
}

// The system runs the console event handler on a thread of its own, and the
// handler only sets the flag and the event: nothing to keep from new threads.
void StartThreadsDeafToStopRequests(const std::function<void()> &start) { start(); }

bool StandardOutputIsTerminal() noexcept { return _isatty(_fileno(stdout)) != 0; }

}  // namespace platform
