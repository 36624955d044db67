// A measuring probe for corvmon, loaded only by bench/measure_corvmon.sh
// (LD_PRELOAD); the program itself knows nothing of it.
//
// When the application object is created, the probe starts a precise 50 ms
// timer on the window thread and records how late each expiry is handled:
// the delay an event meets in the window thread's event loop (from the
// sixth second on: start-up is left out). Every two
// seconds it writes a summary to the file named by CORVMON_LOOP_PROBE_OUT:
//   samples <n>
//   p50_ms <x>
//   p99_ms <x>
//   max_ms <x>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kIntervalMs = 50;
// Start-up (settings, panel set-up, first paint) is not sampling: the first
// seconds are left out, as measure_corvmon.sh warms up for as long.
constexpr double kSkipMs = 5000;

struct Probe {
    QElapsedTimer clock;
    double expected = 0;
    std::vector<double> lateMs;
    QString out;

    void Write() const {
        if (lateMs.empty()) return;
        std::vector<double> sorted = lateMs;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            const auto k = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
            return sorted[k];
        };
        QFile file(out + ".tmp");
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QString("samples %1\np50_ms %2\np99_ms %3\nmax_ms %4\n")
                       .arg(sorted.size())
                       .arg(at(0.50), 0, 'f', 3)
                       .arg(at(0.99), 0, 'f', 3)
                       .arg(sorted.back(), 0, 'f', 3)
                       .toUtf8());
        file.close();
        QFile::remove(out);
        file.rename(out);
    }
};

void StartProbe() {
    const char *out = std::getenv("CORVMON_LOOP_PROBE_OUT");
    if (out == nullptr || *out == '\0') return;
    auto *probe = new Probe;
    probe->out = QString::fromLocal8Bit(out);
    probe->clock.start();
    probe->expected = kIntervalMs;
    auto *tick = new QTimer(QCoreApplication::instance());
    tick->setTimerType(Qt::PreciseTimer);
    tick->setInterval(kIntervalMs);
    QObject::connect(tick, &QTimer::timeout, [probe] {
        const double now = static_cast<double>(probe->clock.nsecsElapsed()) / 1e6;
        if (now >= kSkipMs) probe->lateMs.push_back(std::max(0.0, now - probe->expected));
        // The next expiry is due one interval after this one was handled.
        probe->expected = now + kIntervalMs;
    });
    auto *report = new QTimer(QCoreApplication::instance());
    report->setInterval(2000);
    QObject::connect(report, &QTimer::timeout, [probe] { probe->Write(); });
    tick->start();
    report->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
