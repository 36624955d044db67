// The device thread: every library call corvmon makes after start-up runs
// here, one after another, never two at once.
//
// DeviceThread is owned by the main window and lives on the window thread;
// its worker context lives on a dedicated QThread. A tick's calls
// (CollectTick) run on that thread and their readings come back to the
// window thread through the signal tickCollected, where the passes
// evaluate them. The few paths that need a reading at once (the fan-row
// set-up when the panel is built) wait for the thread with RunBlocking;
// since the thread runs its jobs in order, a tick still running finishes
// first.
//
// The window is the interactive reader of the chip: each tick is read
// under its ChipTurns (Window), which raises the machine-wide window flag
// so that background readers leave the chip to it, and which tells a tick
// that could not get the chip in time (TickReadings::failure).
#pragma once

#include <QObject>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>

#include "core/panel_sampling.h"
#include "core/sensor_library.h"

namespace corvmon::ui {

class DeviceThread final : public QObject {
    Q_OBJECT
public:
    // `check` (optional, must outlive the thread) is asked after each tick's
    // calls which readings failed.
    explicit DeviceThread(SensorLibrary &library, QObject *parent = nullptr, SourceCheck *check = nullptr);
    ~DeviceThread() override;  // finishes the job in hand, then stops the thread
    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    SensorLibrary &library() { return library_; }
    SourceCheck *sourceCheck() { return check_; }

    // Queues one tick's calls; tickCollected(ticket, readings) follows on
    // the window thread.
    void CollectTick(quint64 ticket, std::array<bool, 2> fanRowIdle);
    // Another tick follows the running one at once: the window flag stays
    // raised in between, so no background reader takes the chip there.
    // Called on the window thread; LetTurnGo undoes it.
    void KeepTurn() { keepTurn_ = true; }
    void LetTurnGo();
    // Queues a job without waiting for it (its result is not needed).
    void Post(std::function<void()> job);
    // Runs `job` on the device thread after every job queued before it and
    // returns when it has run. Must be called from another thread.
    void RunBlocking(const std::function<void()> &job);
    // Reads both fans on the device thread and waits for them.
    FanProbe ProbeFansBlocking();

    QThread *deviceThread() { return &thread_; }

signals:
    void tickCollected(quint64 ticket, const corvmon::TickReadings &readings);

private:
    SensorLibrary &library_;
    SourceCheck *check_ = nullptr;
    ChipTurns turns_{ChipTurns::Role::Window};  // used on the device thread only
    std::atomic<bool> keepTurn_{false};
    QThread thread_;
    QObject *context_ = nullptr;  // lives on thread_; jobs are invoked on it
};

}  // namespace corvmon::ui
