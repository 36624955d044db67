// The cost of corvmon's history:
//
//   - recording one tick: the sample taken from the panel model after the
//     passes and written into the rings (goal: at most 20 µs), and the same
//     with the CSV log on (one line appended and flushed);
//   - one repaint of the History window's 24-hour view of every row with
//     full rings, offscreen: the charts refreshed from the rings and drawn
//     into a picture (goal: at most 50 ms);
//   - the memory the full rings of a day take (resident, from
//     /proc/self/statm; goal with the program: at most 8 MiB above the
//     31.9 MiB it took without them).
//
//   build/bench/history_bench [--benchmark_filter=...]
//
// With HISTORY_BENCH_PICTURE=<file.png> the last repaint is also saved
// there, to look at.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <malloc.h>
#include <unistd.h>

#include "core/csv_log.h"
#include "core/history.h"
#include "core/history_sample.h"
#include "core/panel_model.h"
#include "core/settings.h"
#include "ui/history_window.h"

namespace {

using namespace corvmon;
using std::chrono::system_clock;

// 2024-03-10 00:00:00 UTC.
const system_clock::time_point kStart{std::chrono::seconds{1710028800}};

class FixedClock final : public WallClock {
public:
    system_clock::time_point now = kStart;
    system_clock::time_point Now() const override { return now; }
    LocalTime Local(system_clock::time_point time) const override { return AtOffset(time, 3600); }
};

struct Panel {
    SettingsModel settings;
    WarningListModel warnings{settings.WarnText};
    PanelModel model{settings, warnings};
    TickReadings readings;
    Panel() {
        if (!ReadSettings(LIMTAB_DAT, settings)) std::fprintf(stderr, "history_bench: cannot read %s\n", LIMTAB_DAT);
        model.SetupVoltageRows();
        model.SetupFanRows(FanProbe{{4500, 4000}});
        model.SetupTemperatureRows();
        model.SetPanelReady(true);
        readings.volts = {2.0f, 2.0f, 3.3f, 5.0f, 12.0f, -12.0f, 1.5f};
        readings.fan = {4500, 4000};
        readings.temperature = {TickReadings::Temperature{42.5f, 108.5f}, TickReadings::Temperature{38.0f, 100.4f}};
        model.ProcessVoltage(readings);
        model.ProcessFan(readings);
        model.ProcessTemperature(readings);
    }
};

void BM_RecordTick(benchmark::State &state) {
    Panel panel;
    History history;
    system_clock::time_point time = kStart;
    for (auto _ : state) {
        time += std::chrono::seconds{1};
        history.Record(time, SampleOfTick(panel.model, panel.readings));
    }
    benchmark::DoNotOptimize(history.Stats(0).sum);
}
BENCHMARK(BM_RecordTick)->Unit(benchmark::kMicrosecond);

void BM_RecordTickWithLog(benchmark::State &state) {
    Panel panel;
    History history;
    QTemporaryDir dir;
    FixedClock clock;
    CsvLog log(dir.path().toStdString(), false, 30, clock);
    system_clock::time_point time = kStart;
    for (auto _ : state) {
        time += std::chrono::seconds{1};
        const HistorySample sample = SampleOfTick(panel.model, panel.readings);
        history.Record(time, sample);
        benchmark::DoNotOptimize(log.Write(time, sample.values, TemperatureUnit::Celsius));
    }
}
BENCHMARK(BM_RecordTickWithLog)->Unit(benchmark::kMicrosecond);

// A day of every row: jittering readings, an hour of an empty second
// socket, a fan that dips below its limit now and then.
void FillDay(History &history, const Panel &panel) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    for (std::size_t t = 0; t < History::kDayOfTicks; ++t) {
        HistorySample s = SampleOfTick(panel.model, panel.readings);
        for (int c = 0; c < kReadingColumnCount; ++c) {
            float &v = s.values[static_cast<std::size_t>(c)];
            const float wave = std::sin(float(t) / 3000.0f + float(c));
            const ColumnKind kind = kReadingColumns[static_cast<std::size_t>(c)].kind;
            v += kind == ColumnKind::Voltage ? 0.02f * wave + 0.008f * jitter(random)
                 : kind == ColumnKind::Temperature ? 3.0f * wave + 0.5f * jitter(random)
                                                   : 200.0f * wave + 40.0f * jitter(random);
        }
        if (t >= 30000 && t < 33600) s.values[1] = s.values[8] = s.values[10] = kGap;
        if (t % 20000 < 900) {
            s.values[9] = 2800.0f;
            s.warnings |= 1u << 9;
        }
        history.Record(kStart + std::chrono::seconds{t}, s);
    }
}

void BM_Render24Hours(benchmark::State &state) {
    Panel panel;
    History history;
    FillDay(history, panel);
    FixedClock clock;
    clock.now = kStart + std::chrono::seconds{History::kDayOfTicks - 1};
    ui::HistoryWindow window(panel.model, panel.settings, history, clock);
    std::vector<int> every;
    for (int c = 0; c < kReadingColumnCount; ++c) every.push_back(c);
    window.Choose(every);
    window.SetRange(ui::HistoryWindow::Range::Day);
    window.show();
    QApplication::processEvents();
    QWidget *charts = window.findChild<QWidget *>(QStringLiteral("HistoryCharts"));
    QImage picture(charts->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.Refresh();
        QApplication::processEvents();
        picture.fill(Qt::white);
        QPainter painter(&picture);
        charts->render(&painter);
    }
    if (const char *path = std::getenv("HISTORY_BENCH_PICTURE")) window.grab().save(QString::fromLocal8Bit(path));
}
BENCHMARK(BM_Render24Hours)->Unit(benchmark::kMillisecond);

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_DayOfRingsResident(benchmark::State &state) {
    double grown = 0;
    for (auto _ : state) {
        // Memory the benchmarks before freed goes back to the system first,
        // or the rings would reuse it and show no growth.
        malloc_trim(0);
        const double before = ResidentMiB();
        auto history = std::make_unique<History>();
        Panel panel;
        for (std::size_t t = 0; t < History::kDayOfTicks; ++t)
            history->Record(kStart + std::chrono::seconds{t}, SampleOfTick(panel.model, panel.readings));
        grown = ResidentMiB() - before;
        benchmark::DoNotOptimize(history->Size());
    }
    state.counters["resident_MiB"] = grown;
}
BENCHMARK(BM_DayOfRingsResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
