// The Sensors window's rules without a window: chip headings, names and
// typed limits as the user enters them, the texts of values and limits,
// the history of the sensor set, its warning list, the alerts of its
// warnings on a test clock, what the program shows on which machine, and
// the sensors picked for the shutdown in the preferences.
#include <QtTest>

#include <cmath>
#include <string>
#include <vector>

#include "alert_preferences.h"
#include "chip_kind.h"
#include "monitor_mode.h"
#include "sensor_alerts.h"
#include "sensor_history.h"
#include "sensor_presentation.h"
#include "sensor_warnings.h"
#include "test_clock.h"

using namespace corvmon;
using corvane::sensors::ChipInfo;
using corvane::sensors::Side;
using corvane::sensors::State;
using corvane::sensors::UserSettings;

namespace {

Sensor Make(const std::string &key, Kind kind, std::optional<double> value, State state = State::Normal) {
    Sensor s;
    s.key = key;
    s.chipKey = key.substr(0, key.find('/'));
    s.feature = key.substr(key.find('/') + 1);
    s.kind = kind;
    s.label = s.name = s.feature;
    s.value = value;
    s.state = state;
    return s;
}

Sensor Warning(const std::string &key, Kind kind, double value, double high) {
    Sensor s = Make(key, kind, value, State::Warning);
    s.side = Side::High;
    s.thresholds.high = high;
    return s;
}

class Recorder final : public AlertSink {
public:
    QStringList heard;
    std::vector<AlertEvent> events;
    void AlertRaised(const AlertEvent &e) override { Heard("raised", e); }
    void AlertCleared(const AlertEvent &e) override { Heard("cleared", e); }
    void CountdownStarted(std::uint64_t, const std::string &reason) override {
        heard << "countdown " + QString::fromStdString(reason);
    }
    void CountdownEnded() override { heard << "ended"; }
    void PowerOffDue() override { heard << "power off"; }

private:
    void Heard(const char *what, const AlertEvent &e) {
        events.push_back(e);
        heard << QString("%1 %2").arg(what, QString::fromStdString(e.sensorKey));
    }
};

struct SensorAlerts {
    paneltest::TestClock clock;
    Recorder sink;
    SensorAlertRules rules{clock, sink, [](const Sensor &s, int rowId) {
                               return SensorAlertEvent(s, rowId, s.name + " warns", TemperatureUnit::Celsius, ".");
                           }};
    void At(double seconds, const std::vector<Sensor> &sensors) {
        clock.At(seconds);
        rules.Observe(sensors);
        rules.Update();
    }
};

}  // namespace

class SensorWindowRulesTest : public QObject {
    Q_OBJECT
private slots:
    void chipHeadings() {
        const auto chip = [](const char *driver, const char *name) {
            return ChipInfo{std::string("key_") + driver, name, driver, "", ""};
        };
        const std::vector<ChipInfo> chips = {
            chip("nct6798", "nct6798-isa-0290"),       chip("nvme", "nvme-pci-0100"),
            chip("amdgpu", "amdgpu-pci-0c00"),         chip("coretemp", "coretemp-isa-0000"),
            chip("drivetemp", "drivetemp-scsi-0-0"),   chip("drivetemp", "drivetemp-scsi-1-0"),
            chip("BAT0", "BAT0-acpi-0"),               chip("mystery9", "mystery9-isa-0000"),
        };
        const std::vector<std::string> headings = corvane::sensors::ChipHeadings(chips);
        const std::vector<std::string> expected = {
            "nct6798 \u2014 mainboard", "NVMe drive", "AMD GPU", "Intel processor",
            "disk drive (drivetemp-scsi-0-0)", "disk drive (drivetemp-scsi-1-0)", "BAT0 \u2014 battery", "mystery9",
        };
        QCOMPARE(headings, expected);
    }

    void namesAreCheckedAsTyped() {
        QVERIFY(!CheckSensorName("").accepted);
        QVERIFY(!CheckSensorName(" \t\n ").accepted);
        QVERIFY(!CheckSensorName("").message.empty());
        const NameCheck plain = CheckSensorName("  CPU fan ");
        QVERIFY(plain.accepted);
        QCOMPARE(plain.name, std::string("CPU fan"));
        QVERIFY(plain.message.empty());
        QCOMPARE(CheckSensorName("two\nlines").name, std::string("two lines"));
        // 10 KB of two-byte characters: cut on a character's boundary.
        std::string huge;
        while (huge.size() < 10240) huge += "\u00E9";
        const NameCheck cut = CheckSensorName(huge);
        QVERIFY(cut.accepted);
        QVERIFY(cut.name.size() <= corvane::sensors::kMaxNameBytes);
        QCOMPARE(cut.name.size() % 2, std::size_t{0});
        QVERIFY(QString::fromStdString(cut.message).contains("10240"));
    }

    void typedSettings_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fahrenheit");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QStringList>("typed");  // low, high, hold, hysteresis
        QTest::addColumn<QString>("error");      // a part of the message; empty: taken
        QTest::addColumn<QList<double>>("stored");  // low, high, hold, hysteresis; NaN: none
        const double none = std::nan("");
        const int temp = int(Kind::Temperature), volt = int(Kind::Voltage), fan = int(Kind::Fan);
        QTest::newRow("comma") << volt << false << "," << QStringList{"1,1", "1,5", "", ""} << ""
                               << QList<double>{1.1, 1.5, none, none};
        QTest::newRow("point under comma") << volt << false << "," << QStringList{"", "12.6", "2", "0,1"} << ""
                                           << QList<double>{none, 12.6, 2, 0.1};
        QTest::newRow("fahrenheit") << temp << true << "." << QStringList{"", "185", "10", "9"} << ""
                                    << QList<double>{none, 85, 10, 5};
        QTest::newRow("too hot to read") << temp << false << "." << QStringList{"", "250", "", ""} << "outside"
                                         << QList<double>{};
        QTest::newRow("fan beyond") << fan << false << "." << QStringList{"", "40000", "", ""} << "outside"
                                    << QList<double>{};
        QTest::newRow("inverted") << temp << false << "." << QStringList{"80", "70", "", ""} << "below"
                                  << QList<double>{};
        QTest::newRow("hold too long") << temp << false << "." << QStringList{"", "", "4000", ""} << "Hold"
                                       << QList<double>{};
        QTest::newRow("garbage") << temp << false << "." << QStringList{"", "hot", "", ""} << "High limit"
                                 << QList<double>{};
        QTest::newRow("negative hysteresis") << temp << false << "." << QStringList{"", "", "", "-1"}
                                             << "Hysteresis" << QList<double>{};
    }
    void typedSettings() {
        QFETCH(int, kind);
        QFETCH(bool, fahrenheit);
        QFETCH(QString, point);
        QFETCH(QStringList, typed);
        QFETCH(QString, error);
        QFETCH(QList<double>, stored);
        const TemperatureUnit unit = fahrenheit ? TemperatureUnit::Fahrenheit : TemperatureUnit::Celsius;
        const TypedSettings t{typed[0].toStdString(), typed[1].toStdString(), typed[2].toStdString(),
                              typed[3].toStdString()};
        UserSettings base;
        base.name = "kept";
        const auto result = SettingsFromTyped(Kind(kind), t, base, unit, point.toStdString());
        if (!error.isEmpty()) {
            QVERIFY(!result);
            QVERIFY2(QString::fromStdString(result.error()).contains(error), result.error().c_str());
            return;
        }
        QVERIFY2(result, result ? "" : result.error().c_str());
        QCOMPARE(result->name, std::optional<std::string>("kept"));
        const std::optional<double> fields[] = {result->low, result->high, result->holdSeconds, result->hysteresis};
        for (int k = 0; k < 4; ++k) {
            if (std::isnan(stored[k])) {
                QVERIFY(!fields[k]);
            } else {
                QVERIFY(fields[k]);
                QVERIFY2(std::fabs(*fields[k] - stored[k]) < 1e-9, qPrintable(QString::number(*fields[k])));
            }
        }
        // What the dialog shows again reads back to the same settings.
        const TypedSettings again = TypedFromSettings(Kind(kind), *result, unit, point.toStdString());
        QCOMPARE(SettingsFromTyped(Kind(kind), again, base, unit, point.toStdString()).value(), *result);
    }

    void valuesAndLimitsAsShown() {
        Sensor s = Make("platform_coretemp_0/temp1", Kind::Temperature, 47.5);
        QCOMPARE(SensorValueText(s.kind, s.value, TemperatureUnit::Celsius, ","), std::string("47,5 \u00B0C"));
        QCOMPARE(SensorValueText(s.kind, s.value, TemperatureUnit::Fahrenheit, "."), std::string("117.5 \u00B0F"));
        QCOMPARE(SensorLimitsText(s, TemperatureUnit::Celsius, "."), std::string("none"));
        s.thresholds.high = 80;
        QCOMPARE(SensorLimitsText(s, TemperatureUnit::Celsius, "."), std::string("\u2264 80.0 \u00B0C (kernel)"));
        s.user.low = 10;
        s.thresholds.low = 10;
        QCOMPARE(SensorLimitsText(s, TemperatureUnit::Celsius, "."),
                 std::string("10.0 \u2013 80.0 \u00B0C (high: kernel)"));
        s.user.high = 85;
        s.thresholds.high = 85;
        QCOMPARE(SensorLimitsText(s, TemperatureUnit::Celsius, "."), std::string("10.0 \u2013 85.0 \u00B0C"));
        const Sensor v = Make("platform_nct6775_656/in0", Kind::Voltage, 1.016);
        QCOMPARE(SensorValueText(v.kind, v.value, TemperatureUnit::Celsius, ","), std::string("1,016 V"));
        Sensor hidden = Warning("a_b/temp1", Kind::Temperature, 90, 80);
        hidden.hidden = true;
        QCOMPARE(MarkText(hidden), std::string("hidden"));
        QCOMPARE(MarkText(Warning("a_b/temp1", Kind::Temperature, 90, 80)), std::string("warning: high"));
        Sensor gone = Make("a_b/temp1", Kind::Temperature, std::nullopt, State::Gone);
        QCOMPARE(MarkText(gone), std::string("gone"));
        // A latch set before the start: a mark of its own, still below hidden.
        Sensor latched = Make("a_b/intrusion0", Kind::Intrusion, 1, State::Latched);
        latched.inputFile = "intrusion0_alarm";
        QCOMPARE(MarkOf(latched), SensorMark::Latched);
        QCOMPARE(MarkWord(latched), std::string("latched before start"));
        QVERIFY(MarkText(latched).find("0 written to its intrusion0_alarm file") != std::string::npos);
        latched.hidden = true;
        QCOMPARE(MarkWord(latched), std::string("hidden"));
    }

    void historyKeepsEveryShownSensor() {
        SensorHistory history(8, 3);
        std::vector<Sensor> sensors = {Make("c_p/in0", Kind::Voltage, 1.016), Make("c_p/fan1", Kind::Fan, 1100),
                                       Make("c_p/temp1", Kind::Temperature, 36.5)};
        sensors[2].hidden = true;  // hidden from the start: no ring
        QCOMPARE(history.Record(1000, sensors), std::size_t{0});
        QCOMPARE(history.Rings(), std::size_t{2});
        QCOMPARE(history.RingOf("c_p/temp1"), -1);
        const int volts = history.RingOf("c_p/in0");
        QVERIFY(std::fabs(history.Value(volts, 0) - 1.016f) < 1e-4f);

        // A fault, a late chip and hiding all leave gaps; a warning sets
        // its bit.
        sensors[0].value.reset();
        sensors[0].state = State::Fault;
        sensors[1].late = true;
        history.Record(2000, sensors);
        QVERIFY(std::isnan(history.Value(volts, 1)));
        QVERIFY(std::isnan(history.Value(history.RingOf("c_p/fan1"), 1)));
        sensors[0] = Warning("c_p/in0", Kind::Voltage, 1.6, 1.52);
        sensors[1].late = false;
        sensors[1].hidden = true;
        history.Record(3000, sensors);
        QVERIFY(history.Warning(volts, 2));
        QVERIFY(std::isnan(history.Value(history.RingOf("c_p/fan1"), 2)));

        // A value beyond 16 bits at the ring's step: the step grows, the
        // past is kept to it.
        sensors[0] = Make("c_p/in0", Kind::Voltage, 48.25);
        history.Record(4000, sensors);
        QVERIFY(std::fabs(history.Value(volts, 3) - 48.25f) < 0.01f);
        QVERIFY(std::fabs(history.Value(volts, 2) - 1.6f) < 0.01f);

        // Times stay in order, the ring keeps the last `capacity` ticks.
        for (int t = 0; t < 10; ++t) history.Record(5000 + t * 1000, sensors);
        QCOMPARE(history.Size(), std::size_t{8});
        QCOMPARE(history.Time(7), std::int64_t{14000});
        QCOMPARE(history.LowerBound(10500), std::size_t{4});

        // The times as given, to the millisecond, across the offsets'
        // reach (ticks three days apart, a present-day time); the clock set
        // back a year records the last time again; set forward ten years,
        // the older ticks stay in order, out of a day's view.
        const std::int64_t day = 24 * 3600 * 1000, start = 1'800'000'000'123;
        const auto tick = [&](int d) { return start + d * 3 * day + d; };
        for (int d = 0; d < 12; ++d) history.Record(tick(d), sensors);
        for (int i = 0; i < 8; ++i) QCOMPARE(history.Time(i), tick(i + 4));
        QCOMPARE(history.LowerBound(start + 20 * day), std::size_t{3});
        history.Record(start - 365 * day, sensors);
        QCOMPARE(history.Time(6), tick(11));
        QCOMPARE(history.Time(7), tick(11));
        const std::int64_t later = start + 3650 * day + 1;
        history.Record(later, sensors);
        QCOMPARE(history.Time(7), later);
        QCOMPARE(history.LowerBound(later - day), std::size_t{7});
        for (int i = 1; i < 8; ++i) QVERIFY(history.Time(i - 1) <= history.Time(i));

        // The third shown sensor gets the last ring; a fourth gets none.
        sensors[2].hidden = false;
        sensors.push_back(Make("c_p/temp2", Kind::Temperature, 40));
        QCOMPARE(history.Record(20000, sensors), std::size_t{1});
        QCOMPARE(history.Rings(), std::size_t{3});
        QCOMPARE(SensorHistory::BytesPerSensor(86400), std::size_t{86400 * 2 + 1350 * 8});
    }

    void warningListKeepsTheOrderOfRaising() {
        SensorWarningList list;
        const auto text = [](const Sensor &s) { return s.key + " warns"; };
        std::vector<Sensor> sensors = {Make("a_b/temp1", Kind::Temperature, 40), Warning("a_b/temp2", Kind::Temperature, 90, 80)};
        QVERIFY(list.Update(sensors, text));
        QVERIFY(!list.Update(sensors, text));
        sensors[0] = Warning("a_b/temp1", Kind::Temperature, 95, 80);
        QVERIFY(list.Update(sensors, text));
        QCOMPARE(list.Items().back().key, std::string("a_b/temp1"));
        sensors[1].hidden = true;
        QVERIFY(list.Update(sensors, text));
        QCOMPARE(list.Count(), std::size_t{1});
    }

    void oneAlertPerSensorPerMinute() {
        SensorAlerts a;
        const Sensor normal = Make("a_b/fan1", Kind::Fan, 1100);
        Sensor stopped = Make("a_b/fan1", Kind::Fan, 0, State::Warning);
        stopped.side = Side::Low;
        stopped.thresholds.low = 300;
        const Sensor other = Warning("a_b/temp1", Kind::Temperature, 90, 80);
        a.At(0, {normal, other});
        a.At(1, {stopped, other});
        QCOMPARE(a.sink.heard, QStringList({"raised a_b/temp1", "raised a_b/fan1"}));
        QCOMPARE(a.sink.events.back().value, std::string("0"));
        QCOMPARE(a.sink.events.back().limit, std::string("300"));
        QCOMPARE(a.sink.events.back().unit, std::string("rpm"));
        QCOMPARE(a.sink.events.back().rowId, kSensorRowBase);
        a.At(2, {normal, other});
        QCOMPARE(a.sink.heard.last(), QString("cleared a_b/fan1"));
        QCOMPARE(a.sink.events.back().value, std::string("1100"));
        // Raised again within its minute: told when the minute is up.
        a.At(3, {stopped, other});
        QCOMPARE(a.sink.heard.size(), 3);
        QCOMPARE(a.rules.NextDue(), std::optional<std::uint64_t>(paneltest::TestClock::kStart + 61000));
        a.At(61, {stopped, other});
        QCOMPARE(a.sink.heard.last(), QString("raised a_b/fan1"));
        // Raised and cleared again within the minute: never told.
        a.At(62, {normal, other});
        a.At(63, {stopped, other});
        a.At(64, {normal, other});
        a.At(130, {normal, other});
        QCOMPARE(a.sink.heard.size(), 5);
        QCOMPARE(a.sink.heard.last(), QString("cleared a_b/fan1"));
    }

    void lastingWarningOfAPickedSensor() {
        SensorAlerts a;
        AlertPreferences p;
        p.notifications = false;
        p.shutdown = true;
        p.shutdownSensors = {"a_b/temp1"};
        p.shutdownDelaySeconds = 10;
        p.countdownSeconds = 5;
        a.rules.SetPreferences(p);
        const Sensor hot = Warning("a_b/temp1", Kind::Temperature, 95, 80);
        const Sensor cool = Make("a_b/temp1", Kind::Temperature, 40);
        Sensor otherHot = Warning("a_b/temp2", Kind::Temperature, 95, 80);
        a.At(0, {hot, otherHot});
        a.At(5, {hot, otherHot});
        // A late reading does not count: the delay starts again.
        Sensor late = hot;
        late.late = true;
        a.At(6, {late, otherHot});
        a.At(7, {hot, otherHot});
        a.At(16, {hot, otherHot});
        QVERIFY(!a.rules.CountingDown());
        a.At(17, {hot, otherHot});
        QVERIFY(a.rules.CountingDown());
        QCOMPARE(a.sink.heard.last(), QString("countdown temp1 warns"));
        a.rules.CancelCountdown();
        QCOMPARE(a.sink.heard.last(), QString("ended"));
        a.At(40, {hot, otherHot});
        QVERIFY(!a.rules.CountingDown());  // cancelled: counts again once cleared
        a.At(41, {cool, otherHot});
        a.At(42, {hot, otherHot});
        a.At(52, {hot, otherHot});
        QVERIFY(a.rules.CountingDown());
        a.At(57, {hot, otherHot});
        QCOMPARE(a.sink.heard.last(), QString("power off"));
    }

    // The programs' source choice, then corvmon's own rule: a chip of the
    // W83781D family keeps the panel.
    void whatTheProgramShows_data() {
        QTest::addColumn<QString>("board");  // CORVANE_BOARD
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<int>("mode");
        QTest::newRow("present-day") << "" << QStringList{"coretemp", "nct6798", "nvme"} << int(MonitorMode::Sensors);
        QTest::newRow("family chip") << "" << QStringList{"coretemp", "w83627hf"} << int(MonitorMode::Panel);
        QTest::newRow("family chip alone") << "" << QStringList{"w83782d"} << int(MonitorMode::Panel);
        QTest::newRow("board chosen") << "/etc/b.profile" << QStringList{"coretemp"} << int(MonitorMode::Panel);
        QTest::newRow("no sensor") << "" << QStringList{} << int(MonitorMode::Simulated);
        QTest::newRow("board, no sensor") << "/etc/b.profile" << QStringList{} << int(MonitorMode::Panel);
    }
    void whatTheProgramShows() {
        QFETCH(QString, board);
        QFETCH(QStringList, drivers);
        QFETCH(int, mode);
        std::vector<std::string> kernel;
        for (const QString &d : drivers) kernel.push_back(d.toStdString());
        QCOMPARE(int(ChooseMonitorMode(board.toStdString(), kernel)), mode);
    }

    void shutdownSensorsInThePreferences() {
        PreferenceValues values;
        values.Set("shutdown/sensors", " platform_coretemp_0/temp1, nonsense ,,0000:00:01_2_0000:01:00_0/temp1,"
                                       "platform_coretemp_0/temp1");
        const AlertPreferences read = ReadAlertPreferences(values);
        QCOMPARE(read.shutdownSensors,
                 std::vector<std::string>({"platform_coretemp_0/temp1", "0000:00:01_2_0000:01:00_0/temp1"}));
        PreferenceValues written;
        WriteAlertPreferences(read, written);
        QCOMPARE(ReadAlertPreferences(written), read);
    }
};

QTEST_APPLESS_MAIN(SensorWindowRulesTest)
#include "sensor_window_rules_test.moc"
