#include "device_thread.h"

#include <memory>

namespace corvmon::win32 {

DeviceThread::DeviceThread(SensorLibrary &library, HWND window, UINT message)
    : library_(library), window_(window), message_(message), thread_([this] { Run(); }) {}

DeviceThread::~DeviceThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void DeviceThread::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void DeviceThread::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DeviceThread::RunBlocking(const std::function<void()> &job) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    Post([&] {
        job();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void DeviceThread::CollectTick(std::uint64_t ticket, std::array<bool, 2> fanRowIdle) {
    Post([this, ticket, fanRowIdle] {
        // A keep asked for after the previous tick ended is stale.
        keepTurn_ = false;
        turns_.BeginReading();
        auto readings = std::make_unique<TickReadings>(corvmon::CollectTick(library_, fanRowIdle, nullptr, &turns_));
        if (!keepTurn_.exchange(false)) turns_.EndReading();
        // Back to the window thread, where the passes evaluate them.
        if (PostMessageA(window_, message_, static_cast<WPARAM>(ticket), reinterpret_cast<LPARAM>(readings.get())))
            readings.release();
    });
}

void DeviceThread::LetTurnGo() {
    keepTurn_ = false;
    Post([this] { turns_.EndReading(); });
}

FanProbe DeviceThread::ProbeFansBlocking() {
    FanProbe probe;
    RunBlocking([this, &probe] { probe = ProbeFans(library_); });
    return probe;
}

}  // namespace corvmon::win32
