// The history core without a window: the ring and its statistics, the
// sample a tick leaves, what a plot draws, the CSV columns and the daily
// log files (roll-over, old files, a unit change, failures; the sensor
// set's columns changing) with a test clock.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include "csv_log.h"
#include "history.h"
#include "history_plot.h"
#include "history_sample.h"
#include "core/model_panel.h"
#include "result_text.h"
#include "scripted_source.h"
#include "sensor_csv.h"
#include "user_config.h"

using namespace corvmon;
using apptest::WhyNot;
using std::chrono::system_clock;

namespace {

constexpr int kCpu1Fan = 9;
constexpr int kCpu2Temperature = 8;

system_clock::time_point At(std::int64_t seconds) { return system_clock::time_point{std::chrono::seconds{seconds}}; }

// 2024-03-10 00:00:00 UTC.
constexpr std::int64_t kDay = 1710028800;

HistorySample Sample(float value, std::uint16_t warnings = 0) {
    HistorySample s;
    s.values.fill(value);
    s.warnings = warnings;
    return s;
}

// A clock at a fixed offset from UTC whose time the test sets.
class TestClock final : public WallClock {
public:
    explicit TestClock(int offsetSeconds) : offset_(offsetSeconds) {}
    system_clock::time_point now;
    system_clock::time_point Now() const override { return now; }
    LocalTime Local(system_clock::time_point time) const override { return AtOffset(time, offset_); }

private:
    int offset_;
};

QStringList Lines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<cannot read %1>").arg(path)};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

ReadingValues Values(float volts) {
    ReadingValues v;
    v.fill(volts);
    v[7] = 40.5f;
    v[8] = kGap;
    v[9] = 4500.0f;
    v[10] = 4000.0f;
    return v;
}

// The model tests' panel (core/model_panel.h) in Fahrenheit.
struct Panel : paneltest::ModelPanel {
    Panel() : ModelPanel(true) {}
    TickReadings Tick(float cpu2Volts, std::int32_t fan0) {
        TickReadings r;
        r.volts.fill(2.0f);
        r.volts[1] = cpu2Volts;
        r.volts[4] = 2.2f;  // above its limit
        const bool cpu2 = !(cpu2Volts < kProcessorPresentVolts);
        r.fan[0] = fan0;
        if (cpu2) r.fan[1] = 4000;
        r.temperature[0] = TickReadings::Temperature{45.5f, 113.9f};
        if (cpu2) r.temperature[1] = TickReadings::Temperature{41.0f, 105.8f};
        model.ProcessVoltage(r);
        model.ProcessFan(r);
        model.ProcessTemperature(r);
        return r;
    }
};

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    // A small ring wraps: the oldest ticks go, order and warning bits stay
    // right where slots are reused; statistics cover every tick since the
    // last reset, gaps left out.
    void ringWrapsAndKeepsStatistics() {
        History h(5);
        for (int t = 0; t < 8; ++t) {
            const bool gap = t == 6;
            h.Record(At(kDay + t), Sample(gap ? kGap : float(t), t % 2 ? 1u << 3 : 0));
        }
        QCOMPARE(h.Size(), std::size_t{5});
        QCOMPARE(h.Recorded(), std::uint64_t{8});
        for (std::size_t i = 0; i < 5; ++i) {
            const int t = int(i) + 3;
            QCOMPARE(h.Time(i), (kDay + t) * 1000);
            QCOMPARE(h.Warning(3, i), t % 2 == 1);
            QCOMPARE(h.Warning(2, i), false);
            if (t == 6) {
                QVERIFY(IsGap(h.Value(0, i)));
            } else {
                QCOMPARE(h.Value(0, i), float(t));
            }
        }
        QCOMPARE(h.LowerBound((kDay + 5) * 1000), std::size_t{2});
        QCOMPARE(h.LowerBound((kDay + 5) * 1000 + 1), std::size_t{3});
        QCOMPARE(h.LowerBound(0), std::size_t{0});
        QCOMPARE(h.LowerBound((kDay + 99) * 1000), std::size_t{5});

        // Since start: 0..7 without the gap at 6 (the ring forgot 0..2).
        QCOMPARE(h.Stats(0).min, 0.0);
        QCOMPARE(h.Stats(0).max, 7.0);
        QCOMPARE(h.Stats(0).count, std::uint64_t{7});
        QCOMPARE(h.Stats(0).Mean(), 22.0 / 7);
        h.ResetStats();
        QVERIFY(h.Stats(0).Empty());
        QVERIFY(std::isnan(h.Stats(0).Mean()));
        h.Record(At(kDay + 8), Sample(kGap));
        QVERIFY(h.Stats(0).Empty());
        h.Record(At(kDay + 9), Sample(-2.5f));
        h.Record(At(kDay + 10), Sample(1.5f));
        QCOMPARE(h.Stats(5).min, -2.5);
        QCOMPARE(h.Stats(5).max, 1.5);
        QCOMPARE(h.Stats(5).Mean(), -0.5);

        // A clock set back does not put the ring out of order.
        h.Record(At(kDay + 2), Sample(1.0f));
        QCOMPARE(h.Time(h.Size() - 1), (kDay + 10) * 1000);
    }

    // A tick as the passes leave the panel: an absent processor and a
    // stopped fan are gaps, a listed warning is marked, temperatures are
    // kept in Celsius whatever the panel shows.
    void tickSampleFollowsThePanel() {
        Panel p;
        HistorySample s = SampleOfTick(p.model, p.Tick(2.0f, 4500));
        QCOMPARE(s.values[0], 2.0f);
        QCOMPARE(s.values[4], 2.2f);
        QCOMPARE(s.values[7], 45.5f);
        QCOMPARE(s.values[kCpu2Temperature], 41.0f);
        QCOMPARE(s.values[kCpu1Fan], 4500.0f);
        QCOMPARE(s.warnings, std::uint16_t(1u << 4));

        s = SampleOfTick(p.model, p.Tick(0.0f, 0));
        for (int c : {1, kCpu2Temperature, 10, kCpu1Fan}) QVERIFY2(IsGap(s.values[c]), kReadingColumns[c].name);
        QCOMPARE(s.values[7], 45.5f);
        // The stopped fan is below its limit: its warning is listed too.
        QCOMPARE(s.warnings, std::uint16_t(1u << 4 | 1u << kCpu1Fan));

        for (int c = 0; c < kReadingColumnCount; ++c) QCOMPARE(ColumnOfRow(RowOfColumn(p.model, c)), std::optional<int>(c));
        QCOMPARE(ColumnOfRow(p.model.Fan(2)), std::nullopt);
        const ColumnLimits volts = LimitsOf(p.model.Voltage(0));
        QCOMPARE(*volts.low, 1.9);
        QCOMPARE(*volts.high, 2.1);
        QVERIFY(!LimitsOf(p.model.Temperature(0)).low);
        QCOMPARE(*LimitsOf(p.model.Temperature(0)).high, 140.0);
        QCOMPARE(*LimitsOf(p.model.Fan(0)).low, 2976.0);
        QVERIFY(!LimitsOf(p.model.Fan(0)).high);
    }

    // Few ticks are drawn as they are: a gap or a pause breaks the line,
    // warnings become periods lasting until the next tick without one.
    void plotDrawsGapsAndWarnings() {
        History h(100);
        const float v[] = {1, 2, kGap, 4, 5, 6, 7};
        for (int t = 0; t < 7; ++t)
            h.Record(At(kDay + (t < 5 ? t : t + 10)), Sample(v[t], t == 1 || t == 3 ? 1u << 7 : 0));
        const ColumnPlot plot = PlotColumn(h, 7, TemperatureUnit::Fahrenheit, kDay * 1000, (kDay + 100) * 1000, 1000);
        QCOMPARE(plot.segments.size(), std::size_t{3});  // 1 2 | 4 5 | (pause) 6 7
        QCOMPARE(plot.segments[0].size(), std::size_t{2});
        QCOMPARE(plot.segments[0][1].value, 2 * 9.0 / 5 + 32);
        QCOMPARE(plot.segments[2][0].time, (kDay + 15) * 1000);
        QCOMPARE(plot.low, 33.8);
        QCOMPARE(plot.high, 7 * 9.0 / 5 + 32);
        QCOMPARE(plot.warnings.size(), std::size_t{2});
        QCOMPARE(plot.warnings[0].from, (kDay + 1) * 1000);
        QCOMPARE(plot.warnings[0].to, (kDay + 2) * 1000);
        QCOMPARE(plot.warnings[1].from, (kDay + 3) * 1000);
        QCOMPARE(plot.warnings[1].to, (kDay + 4) * 1000);
        // Only what lies in the range.
        QCOMPARE(PlotColumn(h, 0, TemperatureUnit::Celsius, (kDay + 3) * 1000, (kDay + 4) * 1000, 100).PointCount(),
                 std::size_t{2});
    }

    // A day in a few hundred slices: every slice's lowest and highest value
    // stays (a one-tick spike is still drawn), an hour without readings
    // breaks the line, a column flapping for hours is bridged to at most
    // kMaxPlotSegments lines.
    void plotThinsADay() {
        History h;
        for (int t = 0; t < 86400; ++t) {
            float value = 1.0f + 0.01f * float(t % 7);
            if (t == 50000) value = 9.0f;
            if (t >= 7200 && t < 10800) value = kGap;
            h.Record(At(kDay + t), Sample(value));
        }
        const ColumnPlot plot = PlotColumn(h, 2, TemperatureUnit::Celsius, kDay * 1000, (kDay + 86399) * 1000, 500);
        QVERIFY(plot.PointCount() <= 1000);
        QCOMPARE(plot.segments.size(), std::size_t{2});
        QCOMPARE(plot.high, double(9.0f));
        QCOMPARE(plot.low, 1.0);
        QVERIFY(plot.segments[0].back().time < (kDay + 7200) * 1000);
        QVERIFY(plot.segments[1].front().time >= (kDay + 10800) * 1000);

        History flapping(2000);
        for (int t = 0; t < 2000; ++t) flapping.Record(At(kDay + t), Sample(t % 3 ? 1.0f : kGap));
        const ColumnPlot bridged = PlotColumn(flapping, 0, TemperatureUnit::Celsius, 0, (kDay + 2000) * 1000, 4000);
        QCOMPARE(bridged.segments.size(), kMaxPlotSegments);
        QCOMPARE(bridged.PointCount(), std::size_t{1333});
    }

    // Value axes in round steps, with the decimals their labels need.
    void axisInRoundSteps() {
        const struct {
            double low, high;
            double min, max;
            int ticks, decimals;
        } cases[] = {
            {2583, 3037, 2500, 3100, 7, 0},    // steps of 100
            {41.7, 61.2, 40, 65, 6, 0},        // 5
            {-12.5, 12.6, -20, 20, 5, 0},      // 10: five steps of 5 would not reach
            {1.88, 2.12, 1.85, 2.15, 7, 2},    // 0.05
            {3.1, 3.6, 3.1, 3.6, 6, 1},        // 0.1
            {0.1, 1.3, 0, 1.5, 7, 2},          // 0.25
            {5, 5, 5, 6, 6, 1},                // a flat line: one unit
        };
        for (const auto &c : cases) {
            const AxisScale s = RoundAxis(c.low, c.high);
            const QString label = QString("%1..%2").arg(c.low).arg(c.high);
            QVERIFY2(qFuzzyCompare(s.min + 100, c.min + 100) && qFuzzyCompare(s.max + 100, c.max + 100),
                     qPrintable(label + QString(" gave %1..%2").arg(s.min).arg(s.max)));
            QCOMPARE(s.ticks, c.ticks);
            QCOMPARE(s.decimals, c.decimals);
        }
    }

    // The header and a line: the columns in the panel's order and units,
    // gaps empty, "." as the point, local time with its offset.
    void csvColumns() {
        QCOMPARE(QString::fromStdString(CsvHeader(TemperatureUnit::Celsius)),
                 QString("Time,CPU1 VCore (V),CPU2 VCore (V),Rail +3.3V (V),Rail +5V (V),Rail +12V (V),"
                         "Rail -12V (V),Rail 1.5V (V),CPU1 Temperature (C),CPU2 Temperature (C),"
                         "CPU1 Fan (rpm),CPU2 Fan (rpm)\n"));
        QVERIFY(CsvHeader(TemperatureUnit::Fahrenheit).find("CPU2 Temperature (F),") != std::string::npos);

        ReadingValues v = Values(2.0f);
        v[1] = kGap;
        v[5] = -12.0159998f;
        v[6] = -0.0001f;
        const LocalTime time = AtOffset(At(kDay + 3723), -(3 * 3600 + 1800));
        QCOMPARE(QString::fromStdString(CsvLine(time, v, TemperatureUnit::Fahrenheit)),
                 QString("2024-03-09T21:32:03-03:30,2.000,,2.000,2.000,2.000,-12.016,0.000,104.9,,4500,4000\n"));
        QCOMPARE(QString::fromStdString(IsoLocalText(AtOffset(At(kDay), 5 * 3600 + 45 * 60))),
                 QString("2024-03-10T05:45:00+05:45"));

        // The system's zone: the offset is what the zone says.
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", "<+0530>-5:30");
        tzset();
        const LocalTime india = ToLocalTime(At(kDay + 3600));
        old.isNull() ? qunsetenv("TZ") : qputenv("TZ", old);
        tzset();
        QCOMPARE(india.offsetSeconds, 19800);
        QCOMPARE(QString::fromStdString(IsoLocalText(india)), QString("2024-03-10T06:30:00+05:30"));

        QCOMPARE(DataHomeFrom("/x/data", "/home/u"), std::string("/x/data"));
        QCOMPARE(DataHomeFrom("relative", "/home/u/"), std::string("/home/u/.local/share"));
        QCOMPARE(DefaultLogDirectory(DataHomeFrom(nullptr, "/home/u")), std::string("/home/u/.local/share/corvane/log"));
        QCOMPARE(DefaultLogDirectory(DataHomeFrom(nullptr, nullptr)), std::string());
    }

    // At local midnight the log goes on in the next day's file, each with
    // its header; files of its own more than keepDays old go, anything
    // else stays. A second log continues a day's file, a unit change does not.
    void logRollsOverAtLocalMidnight() {
        QTemporaryDir dir;
        const QString d = dir.path();
        const auto touch = [&](const QString &name) {
            QFile f(d + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x\n");
        };
        // Local day of the first tick: 2024-03-10 at +02:00.
        for (const char *name : {"corvmon-2024-02-08.csv", "corvmon-2024-02-09-2.csv", "corvmon-2024-02-10.csv",
                                 "notes.csv", "corvmon-2024-01-01.txt", "corvmon-20240101.csv"})
            touch(name);
        TestClock clock(2 * 3600);
        {
            CsvLog log(d.toStdString(), false, 30, clock);
            // 23:59:58 and 23:59:59 local, then 00:00:00 of the 11th.
            const std::int64_t lateEvening = kDay + 22 * 3600 - 2;
            for (int t = 0; t < 3; ++t)
                QCOMPARE(WhyNot(log.Write(At(lateEvening + t), Values(1.904f), TemperatureUnit::Celsius)), std::string());
            QVERIFY(!log.Failing());
        }
        QDir files(d);
        QCOMPARE(files.entryList(QDir::Files, QDir::Name),
                 QStringList({"corvmon-2024-01-01.txt", "corvmon-2024-02-10.csv", "corvmon-2024-03-10.csv",
                              "corvmon-2024-03-11.csv", "corvmon-20240101.csv", "notes.csv"}));
        const QString header = QString::fromStdString(CsvHeader(TemperatureUnit::Celsius)).trimmed();
        QCOMPARE(Lines(d + "/corvmon-2024-03-10.csv"),
                 QStringList({header, "2024-03-10T23:59:58+02:00,1.904,1.904,1.904,1.904,1.904,1.904,1.904,40.5,,4500,4000",
                              "2024-03-10T23:59:59+02:00,1.904,1.904,1.904,1.904,1.904,1.904,1.904,40.5,,4500,4000"}));
        QCOMPARE(Lines(d + "/corvmon-2024-03-11.csv").size(), 2);
        QCOMPARE(Lines(d + "/corvmon-2024-03-11.csv").value(0), header);

        // Later that day: the same file goes on (no second header; a line
        // cut short is ended first); in Fahrenheit a file of its own.
        {
            QFile torn(d + "/corvmon-2024-03-11.csv");
            QVERIFY(torn.open(QIODevice::Append));
            torn.write("2024-03-11T00:00:01+02:00,1.9");
        }
        CsvLog log(d.toStdString(), false, 30, clock);
        QCOMPARE(WhyNot(log.Write(At(kDay + 23 * 3600), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        QCOMPARE(WhyNot(log.Write(At(kDay + 23 * 3600 + 1), Values(2.0f), TemperatureUnit::Fahrenheit)), std::string());
        const QStringList day = Lines(d + "/corvmon-2024-03-11.csv");
        QCOMPARE(day.size(), 4);
        QCOMPARE(day[2], QString("2024-03-11T00:00:01+02:00,1.9"));
        QVERIFY(day[3].startsWith("2024-03-11T01:00:00+02:00,2.000,"));
        QCOMPARE(Lines(d + "/corvmon-2024-03-11-2.csv"),
                 QStringList({QString::fromStdString(CsvHeader(TemperatureUnit::Fahrenheit)).trimmed(),
                              "2024-03-11T01:00:01+02:00,2.000,2.000,2.000,2.000,2.000,2.000,2.000,104.9,,4500,4000"}));
        QCOMPARE(QString::fromStdString(log.FilePath()), d + "/corvmon-2024-03-11-2.csv");
    }

    // The sensor set's log writes corvsense's CSV: a column per shown
    // sensor, keyed in the header, values in the kinds' own units whatever
    // the window shows. Whenever the shown sensors change (a sensor hidden
    // or shown, a chip found) the log goes on in the first file of the day
    // whose header is its own, so no line ever stands under another
    // header: hidden, a file of its own; shown again, back to the first
    // file. A chip that is gone keeps its columns, empty; a reading failed
    // as a whole writes nothing; a restart goes on in the day's file.
    void sensorLogKeepsEveryLineUnderItsHeader() {
        using namespace corvane::sensors;
        QTemporaryDir dir;
        const QString d = dir.path();
        TestClock clock(3600);
        auto owned = std::make_unique<testsupport::ScriptedSource>();
        testsupport::ScriptedSource &source = *owned;
        SensorSet set(std::move(owned), SetOptions{.settingsPath = dir.filePath("sensors.conf").toStdString()});
        const ChipInfo coretemp{"platform_coretemp_0", "coretemp-isa-0000", "coretemp", "ISA adapter", "/h1"};
        const ChipInfo nvme{"nvme_0", "nvme-pci-0100", "nvme", "PCI adapter", "/h3"};
        source.next.chips = {coretemp};
        source.next.sensors = {testsupport::Sample(0, "temp1", 47.5), testsupport::Sample(0, "temp2", 45)};
        auto log = std::make_unique<CsvLog>(d.toStdString(), false, 30, clock);
        std::int64_t second = kDay;
        const auto tick = [&] {
            set.ReadNow();
            clock.now = At(++second);
            return WhyNot(log->Write(clock.now, set));
        };
        const QString both = "time,platform_coretemp_0/temp1,platform_coretemp_0/temp2";
        QCOMPARE(QString::fromStdString(corvane::sensors::CsvHeader(corvane::sensors::CsvColumns(set))).trimmed(), QString("time"));  // not read yet
        QCOMPARE(WhyNot(log->Write(At(kDay), set)), std::string());
        QVERIFY(!QFileInfo::exists(d + "/corvmon-2024-03-10.csv"));
        QCOMPARE(tick(), std::string());
        QCOMPARE(QString::fromStdString(corvane::sensors::CsvHeader(corvane::sensors::CsvColumns(set))).trimmed(), both);  // corvsense's header

        UserSettings hidden;
        hidden.hidden = true;
        QCOMPARE(WhyNot(set.SetUserSettings("platform_coretemp_0/temp2", hidden)), std::string());
        QCOMPARE(tick(), std::string());
        QCOMPARE(QString::fromStdString(log->FilePath()), d + "/corvmon-2024-03-10-2.csv");
        QCOMPARE(WhyNot(set.SetUserSettings("platform_coretemp_0/temp2", {})), std::string());
        QCOMPARE(tick(), std::string());
        QCOMPARE(QString::fromStdString(log->FilePath()), d + "/corvmon-2024-03-10.csv");

        // A drive appears: columns of its own, in a file of their own; it
        // goes again: its column stays, empty, in the same file.
        source.next.chips = {coretemp, nvme};
        source.next.sensors.push_back(testsupport::Sample(1, "temp1", 38.85));
        QCOMPARE(tick(), std::string());
        source.next.chips = {coretemp};
        source.next.sensors.pop_back();
        QCOMPARE(tick(), std::string());
        // A reading that failed as a whole: no line.
        source.next.failure = "the device refused 2 requests";
        QCOMPARE(tick(), std::string());
        source.next.failure.clear();
        // Restarted the same day: the day's file of these columns goes on.
        log = std::make_unique<CsvLog>(d.toStdString(), false, 30, clock);
        QCOMPARE(tick(), std::string());

        QCOMPARE(Lines(d + "/corvmon-2024-03-10.csv"),
                 QStringList({both, "2024-03-10T01:00:01+01:00,47.5,45", "2024-03-10T01:00:03+01:00,47.5,45"}));
        QCOMPARE(Lines(d + "/corvmon-2024-03-10-2.csv"),
                 QStringList({"time,platform_coretemp_0/temp1", "2024-03-10T01:00:02+01:00,47.5"}));
        QCOMPARE(Lines(d + "/corvmon-2024-03-10-3.csv"),
                 QStringList({both + ",nvme_0/temp1", "2024-03-10T01:00:04+01:00,47.5,45,38.85",
                              "2024-03-10T01:00:05+01:00,47.5,45,", "2024-03-10T01:00:07+01:00,47.5,45,"}));
        QCOMPARE(QDir(d).entryList({"corvmon-*"}, QDir::Files).size(), 3);
    }

    // A write that fails (the file may grow no further, as on a full disk)
    // and a directory that is missing fail every write while they last;
    // Failing() tells a failure that goes on from a new one, so the window
    // tells it once. The log goes on trying and writes again once it can.
    void logFailuresLastUntilAWriteSucceeds() {
        QTemporaryDir dir;
        TestClock clock(0);
        CsvLog log(dir.path().toStdString(), false, 30, clock);
        QCOMPARE(WhyNot(log.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        const qint64 size = QFileInfo(QString::fromStdString(log.FilePath())).size();

        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = static_cast<rlim_t>(size + 40);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QVERIFY(!log.Failing());
        const std::string first = WhyNot(log.Write(At(kDay + 1), Values(2.0f), TemperatureUnit::Celsius));
        const bool failingAfterFirst = log.Failing();
        const std::string second = WhyNot(log.Write(At(kDay + 2), Values(2.0f), TemperatureUnit::Celsius));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY2(first.find("corvmon-2024-03-10.csv: File too large") != std::string::npos, first.c_str());
        QVERIFY(failingAfterFirst);
        QCOMPARE(second, first);
        QVERIFY(log.Failing());
        // The part of the line that fitted is cut off again.
        QCOMPARE(QFileInfo(QString::fromStdString(log.FilePath())).size(), size);

        QCOMPARE(WhyNot(log.Write(At(kDay + 3), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        QVERIFY(!log.Failing());
        const QStringList lines = Lines(QString::fromStdString(log.FilePath()));
        QCOMPARE(lines.size(), 3);  // header, first tick, the tick after the failures
        QVERIFY(lines[2].startsWith("2024-03-10T00:00:03+00:00,2.000,"));

        // A directory the user chose that is not there: told once, not made.
        const QString gone = dir.filePath("stick/log");
        CsvLog missing(gone.toStdString(), false, 30, clock);
        const std::string told = WhyNot(missing.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius));
        QCOMPARE(QString::fromStdString(told),
                 "The CSV log cannot be written: the directory " + gone + " does not exist");
        QVERIFY(missing.Failing());
        QCOMPARE(WhyNot(missing.Write(At(kDay + 1), Values(2.0f), TemperatureUnit::Celsius)), told);
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QDir().mkpath(gone));
        QCOMPARE(WhyNot(missing.Write(At(kDay + 2), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        QVERIFY(!missing.Failing());
        QCOMPARE(Lines(gone + "/corvmon-2024-03-10.csv").size(), 2);

        // The default directory is made, for the user alone.
        const QString made = dir.filePath("data/corvane/log");
        CsvLog fresh(made.toStdString(), true, 30, clock);
        QCOMPARE(WhyNot(fresh.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        QCOMPARE(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(Lines(made + "/corvmon-2024-03-10.csv").size(), 2);
    }

    // In a directory others may write to, the day's file name may hold
    // something the user does not own: a link (wherever it leads) or
    // another user's file. The log writes nothing there and fails with the
    // reason; nothing else is made in its place.
    void logWritesOnlyIntoTheUsersOwnFiles_data() {
        QTest::addColumn<QString>("planted");  // "link", "dangling link" or "foreign file"
        QTest::addColumn<QByteArray>("victim"); // what the file the link leads to, or the foreign file, holds
        QTest::addColumn<QString>("reason");
        const QByteArray header = QByteArray::fromStdString(CsvHeader(TemperatureUnit::Celsius));
        QTest::newRow("a link to a log of the day") << "link" << header << "is a symbolic link; nothing is written through it";
        QTest::newRow("a link to an empty file") << "link" << QByteArray() << "is a symbolic link; nothing is written through it";
        QTest::newRow("a link to nothing") << "dangling link" << QByteArray() << "is a symbolic link; nothing is written through it";
        QTest::newRow("another user's log of the day") << "foreign file" << header
                                                       << "belongs to another user (uid 65534)";
    }
    void logWritesOnlyIntoTheUsersOwnFiles() {
        QFETCH(QString, planted);
        QFETCH(QByteArray, victim);
        QFETCH(QString, reason);
        if (planted == "foreign file" && ::geteuid() != 0) QSKIP("giving a file to another user needs root");
        QTemporaryDir dir, elsewhere;
        const QString day = dir.filePath("corvmon-2024-03-10.csv");
        const QString target = planted == "foreign file" ? day : elsewhere.filePath("victim");
        if (planted != "dangling link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(victim);
        }
        if (planted == "foreign file") {
            QCOMPARE(::chown(QFile::encodeName(day).constData(), 65534, 65534), 0);
        } else {
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(day).constData()), 0);
        }
        TestClock clock(0);
        CsvLog log(dir.path().toStdString(), false, 30, clock);
        QCOMPARE(QString::fromStdString(WhyNot(log.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius))),
                 "The CSV log cannot be written: " + day + ": the file " + reason);
        QVERIFY(log.Failing());
        if (planted == "dangling link") {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), victim);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({"corvmon-2024-03-10.csv"}));
    }

    // Old files go only when they are regular files of the user's own
    // whose names carry a real date; a link, another user's file and a
    // name such as the 31st of February stay.
    void pruningTakesOnlyTheUsersOwnDatedFiles() {
        QTemporaryDir dir, elsewhere;
        const QString d = dir.path();
        const auto make = [&](const QString &name) {
            QFile f(d + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x\n");
        };
        for (const char *name : {"corvmon-2000-01-02.csv", "corvmon-2000-02-29-2.csv", "corvmon-2000-02-31-7.csv",
                                 "corvmon-2001-02-29.csv", "corvmon-2000-04-31.csv", "corvmon-2000-00-10.csv"})
            make(name);
        const QString outside = elsewhere.filePath("outside");
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept\n");
        }
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(d + "/corvmon-2000-01-03.csv").constData()), 0);
        QStringList kept{"corvmon-2000-00-10.csv", "corvmon-2000-01-03.csv", "corvmon-2000-02-31-7.csv",
                         "corvmon-2000-04-31.csv", "corvmon-2001-02-29.csv", "corvmon-2024-03-10.csv"};
        if (::geteuid() == 0) {
            make("corvmon-2000-01-01.csv");
            QCOMPARE(::chown(QFile::encodeName(d + "/corvmon-2000-01-01.csv").constData(), 65534, 65534), 0);
            kept << "corvmon-2000-01-01.csv";
        }
        kept.sort();
        TestClock clock(0);
        CsvLog log(d.toStdString(), false, 30, clock);
        QCOMPARE(WhyNot(log.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        QCOMPARE(QDir(d).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name), kept);
        QCOMPARE(Lines(outside), QStringList({"kept"}));
    }

    // The open log is closed on exec: alarm commands and other programs
    // the window starts never hold it.
    void logFileIsClosedOnExec() {
        QTemporaryDir dir;
        TestClock clock(0);
        CsvLog log(dir.path().toStdString(), false, 30, clock);
        QCOMPARE(WhyNot(log.Write(At(kDay), Values(2.0f), TemperatureUnit::Celsius)), std::string());
        int found = 0;
        for (const QString &fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target);
            if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != log.FilePath()) continue;
            ++found;
            const int flags = ::fcntl(fd.toInt(), F_GETFD);
            QVERIFY2(flags >= 0 && (flags & FD_CLOEXEC) != 0, qPrintable(fd));
        }
        QCOMPARE(found, 1);
    }
};

QTEST_APPLESS_MAIN(HistoryTest)
#include "history_test.moc"
