#include "device_thread.h"

#include <QCoreApplication>
#include <QSemaphore>

namespace corvmon::ui {

DeviceThread::DeviceThread(SensorLibrary &library, QObject *parent, SourceCheck *check)
    : QObject(parent), library_(library), check_(check) {
    thread_.setObjectName(QStringLiteral("device"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

DeviceThread::~DeviceThread() {
    thread_.quit();
    thread_.wait();
}

void DeviceThread::Post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void DeviceThread::CollectTick(quint64 ticket, std::array<bool, 2> fanRowIdle) {
    Post([this, ticket, fanRowIdle] {
        // A keep asked for after the previous tick ended is stale.
        keepTurn_ = false;
        turns_.BeginReading();
        const TickReadings readings = corvmon::CollectTick(library_, fanRowIdle, check_, &turns_);
        if (!keepTurn_.exchange(false)) turns_.EndReading();
        // Back to the window thread, where the passes evaluate them.
        QMetaObject::invokeMethod(
            this, [this, ticket, readings] { emit tickCollected(ticket, readings); },
            Qt::QueuedConnection);
    });
}

void DeviceThread::LetTurnGo() {
    keepTurn_ = false;
    Post([this] { turns_.EndReading(); });
}

void DeviceThread::RunBlocking(const std::function<void()> &job) {
    QSemaphore done;
    Post([&job, &done] {
        job();
        done.release();
    });
    // While waiting, deliver only calls addressed to the application object:
    // a library function that cannot be bound on the device thread is
    // reported through such a call (and the program then ends), so waiting
    // here can never hold that report up. Nothing else runs meanwhile.
    while (!done.tryAcquire(1, 10))
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

FanProbe DeviceThread::ProbeFansBlocking() {
    FanProbe probe;
    RunBlocking([this, &probe] { probe = ProbeFans(library_); });
    return probe;
}

}  // namespace corvmon::ui
