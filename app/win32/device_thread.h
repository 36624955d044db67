// The device thread: every library call corvmon.exe makes after start-up
// runs here, one after another, never two at once, so the window never
// waits for the chip while it samples.
//
// Jobs run in the order they were queued. A tick's calls (CollectTick) run
// here and their readings go back to the window as a posted message whose
// LPARAM owns a new TickReadings (the window deletes it). The paths that
// need a result at once (the fan probe of the panel set-up, closing the
// device before the program ends) wait with RunBlocking; a tick still
// running finishes first.
//
// The window is the interactive reader of the chip: each tick is read
// under its ChipTurns (Window), which raises the machine-wide window flag
// so that background readers leave the chip to it.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/panel_sampling.h"
#include "core/sensor_library.h"

namespace corvmon::win32 {

class DeviceThread {
public:
    // Readings reach `window` as `message` (WPARAM: the ticket, LPARAM: a
    // TickReadings * the receiver deletes).
    DeviceThread(SensorLibrary &library, HWND window, UINT message);
    ~DeviceThread();  // finishes the job in hand, then stops the thread
    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    // Queues one tick's calls.
    void CollectTick(std::uint64_t ticket, std::array<bool, 2> fanRowIdle);
    // Another tick follows the running one at once: the window flag stays
    // raised in between. LetTurnGo undoes it.
    void KeepTurn() { keepTurn_ = true; }
    void LetTurnGo();
    // Queues a job without waiting for it.
    void Post(std::function<void()> job);
    // Runs `job` here after every job queued before it and returns when it
    // has run. Called from the window thread.
    void RunBlocking(const std::function<void()> &job);
    // Reads both fans here and waits for them.
    FanProbe ProbeFansBlocking();

private:
    void Run();

    SensorLibrary &library_;
    HWND window_;
    UINT message_;
    ChipTurns turns_{ChipTurns::Role::Window};  // used on the device thread only
    std::atomic<bool> keepTurn_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvmon::win32
