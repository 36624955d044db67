// The panel model without a window: a fan that stops while sampling, the
// limits and the fan state it holds, its guards, and what its observers hear.
#include <QtTest>

#include <cmath>

#include "history_sample.h"
#include "model_panel.h"
#include "panel_model.h"

using namespace corvmon;
using paneltest::Panel;

namespace {

struct Recorder : PanelObserver {
    QStringList heard;
    void RowChanged(const PanelRow &row, RowChange change) override {
        const char *kinds[] = {"V", "T", "F"};
        heard << QString("%1%2%3 %4")
                     .arg(change == RowChange::Limits ? "limits " : "reading ")
                     .arg(kinds[static_cast<int>(row.kind)])
                     .arg(row.index)
                     .arg(QString::fromStdString(row.statusText));
    }
};

}  // namespace

class PanelModelTest : public QObject {
    Q_OBJECT
private slots:
    // A fan that stops while sampling is below its limit: "Low"/"Off" on
    // red raise warning 40 + 2i; it clears once the fan is back at its limit.
    void stoppedFanRaisesItsWarning() {
        Panel p;
        const PanelRow &fan = p.model.Fan(0);
        QCOMPARE(p.settings.current.FanLoLimit[0], 2976.0f);
        const struct {
            const char *what;
            float cpu1Volts;
            std::int32_t rpm;
            const char *text;
            RowState state;
            bool red, warning;
        } ticks[] = {
            {"turning", 2.0f, 4500, "4500", RowState::Reading, false, false},
            {"stops: 0", 2.0f, 0, "Low", RowState::Low, true, true},
            {"saturated: -1", 2.0f, -1, "Off", RowState::Off, true, true},
            {"slow", 2.0f, 2975, "2975", RowState::Reading, true, true},
            {"at its limit", 2.0f, 2976, "2976", RowState::Reading, false, false},
            {"processor absent", 0.5f, 0, "N/A", RowState::NotAvailable, true, false},
        };
        for (const auto &t : ticks) {
            p.Tick(t.cpu1Volts, t.rpm);
            QVERIFY2(fan.statusText == t.text, t.what);
            QVERIFY2(fan.state == t.state, t.what);
            QVERIFY2(fan.red == t.red, t.what);
            QVERIFY2(fan.warning == t.warning, t.what);
            QVERIFY2(p.warnings.IsActive(40) == t.warning, t.what);
        }
        // Raised once, however many ticks it stays stopped.
        p.Tick(2.0f, 0);
        p.Tick(2.0f, 0);
        QCOMPARE(int(p.warnings.WarnCount()), 1);

        // Without a limit a stopped fan shows "Off" and raises nothing.
        p.Tick(2.0f, 3000);
        p.model.FanLimitChanged(0, 0);
        QCOMPARE(p.settings.current.FanLoLimit[0], 0.0f);
        p.Tick(2.0f, -1);
        QCOMPARE(fan.statusText, std::string("Off"));
        QVERIFY(!p.warnings.IsActive(40));
    }

    // Limits and the fan state live in the model; the passes judge against
    // the model's band, and the guards keep set-up changes out.
    void limitsAndFanStateInTheModel() {
        Panel p;
        const PanelRow &vcore = p.model.Voltage(0);
        QCOMPARE(vcore.bandStart, 190);
        QCOMPARE(vcore.BandEnd(), std::int64_t{210});
        QCOMPARE(vcore.lowLimitText, std::string("1.90"));

        p.model.SetPanelReady(false);
        p.model.VoltageLowLimitChanged(0, 200);
        QCOMPARE(vcore.lowLimit, 190);  // ignored while the panel is set up
        p.model.SetPanelReady(true);
        p.model.VoltageLowLimitChanged(0, 250);  // beyond the high limit: held at it
        QCOMPARE(vcore.lowLimit, 210);
        QCOMPARE(vcore.bandLength, 0);
        QCOMPARE(p.settings.current.VLoLimit[0], 2.1f);
        p.model.VoltageLowLimitChanged(0, 201);
        p.Tick(2.0f, 4500);
        QVERIFY(vcore.red);
        QVERIFY(p.warnings.IsActive(0));

        // A fan not turning at set-up: control parked at 1 and disabled,
        // the stored limit kept, warning 41 raised; the next tick's probe
        // brings it back.
        p.model.SetupFanRows(FanProbe{{0, 4000}});
        const PanelRow &fan = p.model.Fan(0);
        QCOMPARE(p.model.FanRowsIdle(), (std::array<bool, 2>{true, false}));
        QCOMPARE(fan.lowLimit, 1);
        QCOMPARE(fan.lowLimitText, std::string("0"));
        QVERIFY(fan.idleWarning);
        QCOMPARE(p.settings.current.FanLoLimit[0], 2976.0f);
        TickReadings readings;
        readings.volts.fill(2.0f);
        readings.fan = {3500, 4000};
        readings.probe[0] = FanProbe{{3500, 4000}};
        p.model.ProcessFan(readings);
        QVERIFY(fan.limitEnabled);
        QCOMPARE(fan.lowLimit, 93);
        QVERIFY(!fan.idleWarning);
        QCOMPARE(fan.statusText, std::string("3500"));
    }

    void observersHearEveryChangeInOrder() {
        Panel p;
        Recorder recorder;
        p.model.AddObserver(&recorder);
        p.Tick(0.5f, 0, 4500);
        QCOMPARE(recorder.heard,
                 QStringList({"reading V0 N/A", "reading V1 2.00", "reading V0 2.00", "reading V1 2.00",
                              "reading V2 2.00", "reading V3 2.00", "reading V4 2.00", "reading F0 N/A",
                              "reading F1 4500", "reading T0 N/A", "reading T1 40.0"}));
        recorder.heard.clear();
        p.model.TemperatureLimitChanged(1, 70);
        p.model.RebuildTemperatureRows();
        QCOMPARE(recorder.heard, QStringList({"limits T1 40.0", "limits T0 N/A", "limits T1 40.0", "limits T2 "}));
        QCOMPARE(p.settings.current.THiLimit[1], 70.0f);
        p.model.RemoveObserver(&recorder);
        p.Tick(2.0f, 4500);
        QCOMPARE(recorder.heard.size(), 4);
    }

    // A reading the source could not take shows "Err" on red; its slider
    // stays, its warnings stay as they were (neither raised nor cleared)
    // and the history has a gap. A processor whose core voltage failed has
    // its fan and temperature failed too: whether it is there is unknown.
    // Inputs the panel does not read change nothing.
    void failedReadingsShowErrAndLeaveTheWarnings() {
        Panel p;
        p.Tick(2.0f, 0, 4000, 80.0f);  // the CPU1 fan stopped (40), CPU1 hot (30)
        QVERIFY(p.warnings.IsActive(40) && p.warnings.IsActive(30));
        const std::int32_t position = p.model.Temperature(0).position;

        TickReadings readings = Panel::Readings(2.0f, -1, 100, 20.0f);
        SourceFaults faults;
        faults.inputs = {{"fan.cpu", "fan.cpu not read"}, {"temp.cpu", "temp.cpu not read"},
                         {"fan.cha", "fan.cha not read"}, {"p5", "p5 not read"}};
        MarkFailures(readings, faults);
        QCOMPARE(readings.failure, std::string("p5 not read"));  // the first in the panel's order
        p.Process(readings);
        for (const PanelRow *row : {&p.model.Fan(0), &p.model.Fan(1), &p.model.Temperature(0), &p.model.Voltage(3)}) {
            QCOMPARE(int(row->state), int(RowState::Failed));
            QCOMPARE(row->statusText, std::string("Err"));
            QVERIFY(row->red);
        }
        QVERIFY(p.warnings.IsActive(40) && p.warnings.IsActive(30));
        QVERIFY2(!p.warnings.IsActive(42), "the failed slow chassis fan raised nothing");
        QCOMPARE(p.model.Temperature(0).position, position);
        QCOMPARE(int(p.model.Voltage(2).state), int(RowState::Reading));
        const HistorySample sample = SampleOfTick(p.model, readings);
        for (int c = 0; c < kReadingColumnCount; ++c) {
            const PanelRow &row = RowOfColumn(p.model, c);
            QCOMPARE(std::isnan(sample.values[static_cast<std::size_t>(c)]), row.state == RowState::Failed);
        }

        // The core voltage pin read 0 V: the processor looks absent, but
        // the reading failed, so its fan and temperature are unknown too.
        p.FailedTick({"cpu0.vcore"}, 0.0f, 0);
        for (const PanelRow *row : {&p.model.Voltage(0), &p.model.Fan(0), &p.model.Temperature(0)})
            QCOMPARE(int(row->state), int(RowState::Failed));

        // Read again: judged as ever.
        p.FailedTick({"fan.pwr", "temp.sys", "5vsb"}, 2.0f, 4500, 4000, 40.0f);
        QVERIFY(!p.warnings.IsActive(40) && !p.warnings.IsActive(30));
        for (const PanelRow &row : p.model.Rows()) {
            if (row.sampled) QCOMPARE(int(row.state), int(RowState::Reading));
        }
    }
};

QTEST_APPLESS_MAIN(PanelModelTest)
#include "panel_model_test.moc"
