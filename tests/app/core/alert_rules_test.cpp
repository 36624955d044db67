// The alert rules without a window, on a test clock: what a raised and a
// cleared warning tell, one alert per row per minute, the lasting warning's
// countdown and power-off, the tray's tip, the preferences they read, and
// the alarm commands' bound (one per row, the newest waiting, the time
// limit).
#include <QtTest>

#include "alarm_commands.h"
#include "alert_preferences.h"
#include "alert_rules.h"
#include "model_panel.h"
#include "test_clock.h"

using namespace corvmon;
using paneltest::Panel;
using paneltest::TestClock;

namespace {

// Every request of the rules as one line.
class Recorder final : public AlertSink {
public:
    QStringList heard;
    std::vector<AlertEvent> events;
    std::uint64_t deadline = 0;
    void AlertRaised(const AlertEvent &e) override { Event("raised", e); }
    void AlertCleared(const AlertEvent &e) override { Event("cleared", e); }
    void CountdownStarted(std::uint64_t deadlineMs, const std::string &reason) override {
        deadline = deadlineMs;
        heard << "countdown " + QString::fromStdString(reason);
    }
    void CountdownEnded() override { heard << "ended"; }
    void PowerOffDue() override { heard << "power off"; }

private:
    void Event(const char *what, const AlertEvent &e) {
        events.push_back(e);
        heard << QString("%1 %2").arg(what).arg(e.slot);
    }
};

// The panel, the rules observing it, and the texts of the warnings.
struct Alerts {
    Panel p;
    TestClock clock;
    Recorder sink;
    AlertRules rules{p.model, p.settings, clock, sink};

    explicit Alerts(const AlertPreferences &preferences = {}) {
        p.settings.WarnText[0] = "CPU1 core voltage is outside its limits";
        p.settings.WarnText[30] = "CPU1 temperature is above its limit";
        p.settings.WarnText[40] = "CPU1 fan is slower than its limit";
        p.settings.WarnText[41] = "CPU1 fan is not turning";
        rules.SetPreferences(preferences);
        p.model.AddObserver(&rules);
    }
    // `seconds` later: a tick, then the rules' own look at the time.
    void TickAt(double seconds, float volts, std::int32_t fan, float celsius = 40.0f) {
        clock.At(seconds);
        p.Tick(volts, fan, 4000, celsius);
        rules.Update();
    }
    // A tick whose source says these board inputs were not read.
    void FailedTickAt(double seconds, std::vector<std::string> inputs, float volts, std::int32_t fan,
                      float celsius = 40.0f) {
        clock.At(seconds);
        p.FailedTick(std::move(inputs), volts, fan, 4000, celsius);
        rules.Update();
    }
    void At(double seconds) {
        clock.At(seconds);
        rules.Update();
    }
    QStringList Take() {
        QStringList heard = sink.heard;
        sink.heard.clear();
        return heard;
    }
};

AlertPreferences ShutdownFor(std::vector<int> rows) {
    AlertPreferences preferences;
    preferences.shutdown = true;
    preferences.shutdownRows = std::move(rows);
    return preferences;
}
constexpr int kCpu1Voltage = 0, kCpu1Temperature = kVoltageRows, kCpu1Fan = kVoltageRows + kTemperatureRows;

}  // namespace

class AlertRulesTest : public QObject {
    Q_OBJECT
private slots:
    // A raise tells the warning's text, the reading and the limit it is
    // beyond (for programs with ".", as shown with the user's separator);
    // the clear tells the same limit and the reading now. A row that stays
    // out of limits tells nothing more.
    void raiseAndClearTellTheReadingAndLimit() {
        const struct {
            const char *what;
            float volts;
            std::int32_t fan;
            float celsius;
            int slot;
            const char *value, *limit, *unit, *shownReading, *shownLimit, *clearedValue;
        } cases[] = {
            {"voltage high", 2.3f, 4500, 40.0f, 0, "2.30", "2.10", "V", "2,30 V", "2,10 V", "2.00"},
            {"voltage low", 1.7f, 4500, 40.0f, 0, "1.70", "1.90", "V", "1,70 V", "1,90 V", "2.00"},
            {"hot processor", 2.0f, 4500, 72.4f, 30, "72.0", "60.0", "C", "72,0 \u00B0C", "60,0 \u00B0C", "40.0"},
            {"slow fan", 2.0f, 2000, 40.0f, 40, "2000", "2976", "rpm", "2000 rpm", "2976 rpm", "4500"},
            {"stopped fan", 2.0f, 0, 40.0f, 40, "0", "2976", "rpm", "Low", "2976 rpm", "4500"},
            {"fan off", 2.0f, -1, 40.0f, 40, "0", "2976", "rpm", "Off", "2976 rpm", "4500"},
        };
        for (const auto &c : cases) {
            Alerts a;
            a.p.model.SetDecimalPoint(",");
            a.TickAt(0, 2.0f, 4500);
            QVERIFY2(a.Take().isEmpty(), c.what);
            a.TickAt(1, c.volts, c.fan, c.celsius);
            a.TickAt(2, c.volts, c.fan, c.celsius);
            QCOMPARE(a.Take(), QStringList({QString("raised %1").arg(c.slot)}));
            const AlertEvent &raised = a.sink.events.back();
            QCOMPARE(raised.text, a.p.settings.WarnText[static_cast<std::size_t>(c.slot)]);
            QCOMPARE(QString::fromStdString(raised.value), QString(c.value));
            QCOMPARE(QString::fromStdString(raised.limit), QString(c.limit));
            QCOMPARE(QString::fromStdString(raised.unit), QString(c.unit));
            QCOMPARE(QString::fromStdString(raised.shownReading), QString(c.shownReading));
            QCOMPARE(QString::fromStdString(raised.shownLimit), QString(c.shownLimit));
            QVERIFY(raised.raised);
            a.TickAt(3, 2.0f, 4500);
            QCOMPARE(a.Take(), QStringList({QString("cleared %1").arg(c.slot)}));
            const AlertEvent &cleared = a.sink.events.back();
            QVERIFY(!cleared.raised);
            QCOMPARE(QString::fromStdString(cleared.value), QString(c.clearedValue));
            QCOMPARE(QString::fromStdString(cleared.limit), QString(c.limit));
        }
    }

    // A reading flapping around its limit: one raise per row per minute.
    // A raise that comes too soon waits for the row's minute and is dropped
    // when it clears first; other rows are not held up; the row's second
    // warning (not turning at set-up) waits for the minute too.
    void oneAlertPerRowPerMinute() {
        Alerts a;
        a.TickAt(0, 2.0f, 0);
        a.TickAt(1, 2.0f, 4500);
        QCOMPARE(a.Take(), QStringList({"raised 40", "cleared 40"}));
        a.TickAt(2, 2.0f, 0);
        a.TickAt(3, 2.0f, 4500);
        a.TickAt(4, 2.0f, 0, 75.0f);  // the fan again, and the processor's temperature
        QCOMPARE(a.Take(), QStringList({"raised 30"}));
        QCOMPARE(a.rules.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 60'000));
        a.At(59.999);
        QVERIFY(a.Take().isEmpty());
        a.At(60);
        QCOMPARE(a.Take(), QStringList({"raised 40"}));
        QCOMPARE(a.rules.NextDue(), std::nullopt);

        // The fan row parked as not turning: 41 waits for the next minute
        // and goes when it clears before that.
        a.clock.At(61);
        a.p.model.SetupFanRows(FanProbe{{0, 4000}});
        a.rules.Update();
        QVERIFY(a.Take().isEmpty());
        QCOMPARE(a.rules.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 120'000));
        a.clock.At(100);
        a.p.model.SetupFanRows(FanProbe{{4500, 4000}});
        a.TickAt(100, 2.0f, 4500, 75.0f);
        QCOMPARE(a.Take(), QStringList({"cleared 40"}));
        a.At(130);
        QVERIFY(a.Take().isEmpty());
        QCOMPARE(a.rules.NextDue(), std::nullopt);
    }

    // A picked row's warning that lasts the delay starts the countdown; it
    // runs out into one power-off. The countdown ends without one when the
    // warning clears, when the user cancels (that warning then no longer
    // counts until it clears), or when the shutdown is switched off; rows
    // not picked never start it; "Shut down now" powers off at once.
    void lastingWarningCountsDownToOnePowerOff() {
        {
            Alerts a(ShutdownFor({kCpu1Fan}));
            a.TickAt(0, 2.0f, 0);
            QCOMPARE(a.Take(), QStringList({"raised 40"}));
            QCOMPARE(a.rules.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 60'000));
            a.At(59.999);
            QVERIFY(a.Take().isEmpty());
            a.At(60);
            QCOMPARE(a.Take(), QStringList({"countdown CPU1 fan is slower than its limit"}));
            QCOMPARE(a.sink.deadline, std::uint64_t{TestClock::kStart + 90'000});
            QVERIFY(a.rules.CountingDown());
            a.TickAt(89.9, 2.0f, 0);
            QVERIFY(a.Take().isEmpty());
            a.At(90);
            QCOMPARE(a.Take(), QStringList({"power off"}));
            a.TickAt(200, 2.0f, 0);
            a.At(300);
            QVERIFY(a.Take().isEmpty());
            QCOMPARE(a.rules.NextDue(), std::nullopt);
            // Cleared and raised again: a new lasting warning.
            a.TickAt(301, 2.0f, 4500);
            a.TickAt(400, 2.0f, 0);
            a.At(460);
            QCOMPARE(a.Take(), QStringList({"cleared 40", "raised 40", "countdown CPU1 fan is slower than its limit"}));
        }
        const struct {
            const char *what;
            std::function<void(Alerts &)> end;
            QStringList heard;
            QStringList later;  // the fan stopped again at 200 s, or still stopped
        } endings[] = {
            {"warning clears", [](Alerts &a) { a.TickAt(70, 2.0f, 4500); }, {"cleared 40", "ended"}, {"raised 40"}},
            {"cancel", [](Alerts &a) { a.rules.CancelCountdown(); }, {"ended"}, {}},
            {"switched off", [](Alerts &a) { a.rules.SetPreferences({}); }, {"ended"}, {}},
            {"shut down now", [](Alerts &a) { a.rules.ShutdownNow(); }, {"power off"}, {}},
        };
        for (const auto &e : endings) {
            Alerts a(ShutdownFor({kCpu1Fan, kCpu1Voltage}));
            a.TickAt(0, 2.0f, 0);
            a.At(60);
            a.Take();
            e.end(a);
            QCOMPARE(a.Take(), e.heard);
            // Nothing more while the fan stays stopped; a fan that stops
            // again is a new warning.
            a.At(90);
            a.TickAt(200, 2.0f, 0);
            QCOMPARE(a.Take(), e.later);
        }
        // Cancelled: the same warning does not count again, another
        // picked row's still does.
        {
            Alerts a(ShutdownFor({kCpu1Fan, kCpu1Voltage}));
            a.TickAt(0, 2.0f, 0);
            a.At(60);
            a.rules.CancelCountdown();
            a.TickAt(100, 2.5f, 0);
            a.Take();
            a.At(159.9);
            QVERIFY(!a.rules.CountingDown());
            a.At(160);
            QCOMPARE(a.Take(), QStringList({"countdown CPU1 core voltage is outside its limits"}));
        }
        // Not picked: a hot processor lasts an hour and nothing happens.
        {
            Alerts a(ShutdownFor({kCpu1Fan}));
            a.TickAt(0, 2.0f, 4500, 80.0f);
            a.At(3600);
            QCOMPARE(a.Take(), QStringList({"raised 30"}));
            QCOMPARE(a.rules.NextDue(), std::nullopt);
            a.rules.SetPreferences(ShutdownFor({kCpu1Temperature}));
            QCOMPARE(a.Take(), QStringList({"countdown CPU1 temperature is above its limit"}));
        }
    }

    // The alert rules' requests over 150 s of two rows flapping every
    // second, the alarm on clear too, with commands that never end by
    // themselves but stop when signalled: at most one command per row at
    // any time, a request while it runs waits (the newest only), each
    // command is asked to stop at the time limit and the waiting one then
    // starts with a time limit of its own.
    void alarmCommandsOnePerRowWithinTheTimeLimit() {
        AlertPreferences preferences;
        preferences.alarmOnClear = true;
        Alerts a(preferences);
        AlarmCommands commands(a.clock);
        std::map<int, int> started;  // by row
        std::map<int, int> running;
        QStringList heard;
        const auto request = [&](const AlertEvent &e) {
            const AlarmDecision decision = commands.Request(e);
            if (decision == AlarmDecision::Start) {
                ++started[e.rowId];
                ++running[e.rowId];
            } else {
                heard << QString::fromStdString(AlarmWaitMessage(e, decision));
            }
        };
        for (int second = 0; second <= 150; ++second) {
            const bool bad = second % 2 == 0;
            a.TickAt(second, 2.0f, bad ? 0 : 4500, bad ? 75.0f : 40.0f);
            for (const AlertEvent &e : a.sink.events) request(e);
            a.sink.events.clear();
            for (const AlarmSignal &signal : commands.Update()) {
                QCOMPARE(signal.stop, AlarmStop::Terminate);
                --running[signal.rowId];
                if (const std::optional<AlertEvent> next = commands.Finished(signal.rowId)) {
                    ++started[next->rowId];
                    ++running[next->rowId];
                }
            }
            for (const auto &[row, count] : running) {
                QVERIFY2(count <= 1, qPrintable(QString("row %1 at %2 s").arg(row).arg(second)));
                QCOMPARE(commands.Running(row), count == 1);
            }
        }
        // Raised at 0 s, the clear at 1 s waits; at 60 s the time limit
        // ends the first command and the raise of 60 s (which took the
        // clear's place) starts; at 120 s the same.
        QCOMPARE(started, (std::map<int, int>{{kCpu1Temperature, 3}, {kCpu1Fan, 3}}));
        QCOMPARE(commands.RunningCount(), std::size_t{2});
        QCOMPARE(commands.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 180'000));
        QCOMPARE(heard.first(), QString("The alarm command for this row is still running: the one for "
                                        "\"CPU1 fan is slower than its limit\" (cleared) starts when it ends"));
        QVERIFY(heard.contains("The alarm command for this row is still running: the one for "
                               "\"CPU1 fan is slower than its limit\" (raised) starts when it ends, in place of the "
                               "one that was waiting"));
    }

    // A command that ignores the request to stop is killed after the
    // grace, each signal given once; a failed start leaves nothing waiting;
    // rows do not hold each other up.
    void alarmCommandsSignalledOnceThenKilled() {
        TestClock clock;
        AlarmCommands commands(clock);
        AlertEvent fan;
        fan.rowId = kCpu1Fan;
        fan.text = "CPU1 fan is slower than its limit";
        AlertEvent hot = fan;
        hot.rowId = kCpu1Temperature;
        QCOMPARE(commands.Request(fan), AlarmDecision::Start);
        clock.At(30);
        QCOMPARE(commands.Request(hot), AlarmDecision::Start);
        QCOMPARE(commands.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 60'000));
        clock.At(59.999);
        QVERIFY(commands.Update().empty());
        const auto signalled = [&](double seconds) {
            clock.At(seconds);
            QStringList given;
            for (const AlarmSignal &s : commands.Update())
                given << QString("%1 %2").arg(s.rowId).arg(s.stop == AlarmStop::Terminate ? "term" : "kill");
            return given;
        };
        QCOMPARE(signalled(60), QStringList({QString("%1 term").arg(kCpu1Fan)}));
        QCOMPARE(signalled(64.999), QStringList());
        QCOMPARE(signalled(65), QStringList({QString("%1 kill").arg(kCpu1Fan)}));
        QCOMPARE(signalled(89.999), QStringList());
        QCOMPARE(signalled(200), QStringList({QString("%1 term").arg(kCpu1Temperature)}));
        QCOMPARE(signalled(300), QStringList({QString("%1 kill").arg(kCpu1Temperature)}));
        // Killed, not yet ended: it still counts, nothing more is due.
        QCOMPARE(commands.NextDue(), std::nullopt);
        QVERIFY(commands.Running(kCpu1Fan));
        QCOMPARE(commands.Request(fan), AlarmDecision::Waits);
        QVERIFY(commands.Finished(kCpu1Fan).has_value());
        QCOMPARE(commands.NextDue(), std::optional<std::uint64_t>(TestClock::kStart + 360'000));
        commands.Forget(kCpu1Fan);
        QVERIFY(!commands.Running(kCpu1Fan));
        QCOMPARE(commands.Request(fan), AlarmDecision::Start);
        QCOMPARE(commands.Request(fan), AlarmDecision::Waits);
        commands.Forget(kCpu1Fan);
        QVERIFY(!commands.Finished(kCpu1Fan).has_value());
        QCOMPARE(QString::fromStdString(AlarmStopMessage("/usr/bin/page", AlarmStop::Terminate)),
                 QString("The alarm command ran longer than 60 s and was asked to stop: /usr/bin/page"));
        QCOMPARE(QString::fromStdString(AlarmStopMessage("/usr/bin/page", AlarmStop::Kill)),
                 QString("The alarm command did not stop within 5 s and was killed: /usr/bin/page"));
    }

    // A failed reading never counts toward the shutdown: its warning stays
    // listed, but the lasting fault ends with it and starts again at the
    // next reading that keeps the warning. A reading that fails from the
    // start (an unconnected pin: a stopped fan, 0 degrees) raises nothing.
    void failedReadingsNeverCountTowardTheShutdown() {
        {
            Alerts a(ShutdownFor({kCpu1Temperature}));
            a.TickAt(0, 2.0f, 4500, 80.0f);
            QCOMPARE(a.Take(), QStringList({"raised 30"}));
            for (double t = 30; t <= 200; t += 1) a.FailedTickAt(t, {"temp.cpu"}, 2.0f, 4500, 0.0f);
            QVERIFY(a.Take().isEmpty());
            QVERIFY(!a.rules.CountingDown());
            QCOMPARE(a.rules.NextDue(), std::nullopt);
            // Read again, still hot: the delay runs from here.
            a.TickAt(201, 2.0f, 4500, 80.0f);
            a.At(260.9);
            QVERIFY(a.Take().isEmpty());
            a.At(261);
            QCOMPARE(a.Take(), QStringList({"countdown CPU1 temperature is above its limit"}));
        }
        {
            // A countdown running ends when the reading fails, and nothing
            // is powered off however long it fails.
            Alerts a(ShutdownFor({kCpu1Fan}));
            a.TickAt(0, 2.0f, 0);
            a.At(60);
            QCOMPARE(a.Take(), QStringList({"raised 40", "countdown CPU1 fan is slower than its limit"}));
            a.FailedTickAt(70, {"fan.cpu"}, 2.0f, -1);
            QCOMPARE(a.Take(), QStringList({"ended"}));
            for (double t = 71; t <= 400; t += 1) a.FailedTickAt(t, {"fan.cpu"}, 2.0f, -1);
            QVERIFY(a.Take().isEmpty());
        }
        {
            // Failed from the start, as unconnected pins read: a stopped fan,
            // 0 V on the core (an absent processor).
            Alerts a(ShutdownFor({kCpu1Fan, kCpu1Voltage}));
            for (double t = 0; t <= 300; t += 1) a.FailedTickAt(t, {"fan.cpu", "cpu0.vcore"}, 0.0f, -1);
            QVERIFY(a.Take().isEmpty());
            QCOMPARE(a.rules.NextDue(), std::nullopt);
        }
    }

    void trayTipCountsTheWarnings() {
        Alerts a;
        QCOMPARE(QString::fromStdString(TrayTip(a.p.warnings)), QString("Zenthor"));
        a.TickAt(0, 2.0f, 0);
        QCOMPARE(QString::fromStdString(TrayTip(a.p.warnings)),
                 QString("Zenthor \u2014 1 warning: CPU1 fan is slower than its limit"));
        a.p.model.SetupFanRows(FanProbe{{0, 4000}});
        QCOMPARE(QString::fromStdString(TrayTip(a.p.warnings)),
                 QString("Zenthor \u2014 2 warnings: CPU1 fan is not turning"));
        a.p.warnings.CloseWarning(41);
        QCOMPARE(QString::fromStdString(TrayTip(a.p.warnings)),
                 QString("Zenthor \u2014 1 warning: CPU1 fan is slower than its limit"));
        a.p.warnings.CloseWarning(40);
        QCOMPARE(QString::fromStdString(TrayTip(a.p.warnings)), QString("Zenthor"));
    }

    // Defaults for a user who never chose; a round trip of every field;
    // values the file may hold that cannot be taken as they are.
    void preferencesReadWhatWasWritten() {
        const AlertPreferences defaults = ReadAlertPreferences({});
        QVERIFY(defaults == AlertPreferences{});
        QVERIFY(defaults.notifications && defaults.alarmCommand.empty() && !defaults.shutdown);
        QCOMPARE(defaults.shutdownDelaySeconds, 60);
        QCOMPARE(defaults.countdownSeconds, 30);

        AlertPreferences chosen;
        chosen.notifications = false;
        chosen.alarmCommand = "/usr/local/bin/page \"the admin\" --now";
        chosen.alarmOnClear = true;
        chosen.shutdown = true;
        chosen.shutdownRows = {kCpu1Voltage, kCpu1Temperature, kCpu1Fan, 5};
        chosen.shutdownDelaySeconds = 120;
        chosen.countdownSeconds = 15;
        PreferenceValues values;
        values.Set("log/directory", "kept");  // another feature's key
        WriteAlertPreferences(chosen, values);
        QCOMPARE(QString::fromStdString(*values.Get("shutdown/rows")), QString("cpu1-vcore,cpu1-temperature,cpu1-fan,-12v"));
        AlertPreferences back = ReadAlertPreferences(values);
        std::sort(back.shutdownRows.begin(), back.shutdownRows.end());
        std::sort(chosen.shutdownRows.begin(), chosen.shutdownRows.end());
        QVERIFY(back == chosen);
        QCOMPARE(QString::fromStdString(*values.Get("log/directory")), QString("kept"));

        const struct {
            const char *key, *text;
            std::function<bool(const AlertPreferences &)> holds;
        } cases[] = {
            {"alerts/notifications", "yes", [](const AlertPreferences &p) { return p.notifications; }},
            {"alerts/notifications", " FALSE ", [](const AlertPreferences &p) { return !p.notifications; }},
            {"shutdown/enabled", "1", [](const AlertPreferences &p) { return p.shutdown; }},
            {"shutdown/delaySeconds", "1", [](const AlertPreferences &p) { return p.shutdownDelaySeconds == 5; }},
            {"shutdown/delaySeconds", "99999999999999999999", [](const AlertPreferences &p) { return p.shutdownDelaySeconds == 3600; }},
            {"shutdown/delaySeconds", "-99999999999999999999", [](const AlertPreferences &p) { return p.shutdownDelaySeconds == 5; }},
            {"shutdown/delaySeconds", "90s", [](const AlertPreferences &p) { return p.shutdownDelaySeconds == 60; }},
            {"shutdown/countdownSeconds", "", [](const AlertPreferences &p) { return p.countdownSeconds == 30; }},
            {"shutdown/countdownSeconds", "601", [](const AlertPreferences &p) { return p.countdownSeconds == 600; }},
            {"shutdown/rows", " cpu2-fan , bogus,5v,cpu2-fan", [](const AlertPreferences &p) {
                 return p.shutdownRows == std::vector<int>{kCpu1Fan + 1, 3};
             }},
        };
        for (const auto &c : cases) {
            PreferenceValues v;
            v.Set(c.key, c.text);
            QVERIFY2(c.holds(ReadAlertPreferences(v)), qPrintable(QString("%1=%2").arg(c.key, c.text)));
        }
        QCOMPARE(QString::fromStdString(PreferencesPath("/home/u/.config")), QString("/home/u/.config/corvane/corvmon.conf"));
        QVERIFY(PreferencesPath("").empty());
    }
};

QTEST_APPLESS_MAIN(AlertRulesTest)
#include "alert_rules_test.moc"
