// The panel's rules without a window: rounding, the number patterns, the
// three kinds of row verdict, the row set-up arithmetic with its clamping,
// the unit conversion, and the order of a tick's library calls.
#include <QtTest>

#include <cmath>
#include <limits>

#include "evaluation.h"
#include "panel_rules.h"
#include "panel_sampling.h"
#include "settings.h"
#include "startup.h"

using namespace corvmon;

namespace {

// Answers fixed readings and records every call in order.
class ScriptedLibrary : public SensorLibrary {
public:
    std::array<float, 7> volts{2.0f, 2.0f, 3.3f, 5.0f, 12.0f, -12.0f, 1.5f};
    std::array<std::int32_t, 2> fans{4500, 4000};
    QStringList log;
    std::function<void(std::int32_t)> onVoltage;  // runs inside each voltage query

    std::int32_t OpenDevFile() override { return 1; }
    std::int32_t InitialB(HardwareInfoB *) override { return 1; }
    std::int32_t GetErrorCode() override { return 0; }
    float QueryVoltage(std::int32_t mask) override {
        log << QString("V%1").arg(mask);
        if (onVoltage) onVoltage(mask);
        for (std::size_t i = 0; i < VoltMask.size(); ++i)
            if (VoltMask[i] == mask) return volts[i];
        return -1.0f;
    }
    std::int32_t QueryTemperature(std::int32_t mask, float *c, float *f) override {
        log << QString("T%1").arg(mask);
        *c = 40.0f;
        *f = 104.0f;
        return 1;
    }
    std::int32_t QueryFanSpeed(std::int32_t mask) override {
        log << QString("F%1").arg(mask);
        return mask == FanMask[0] ? fans[0] : fans[1];
    }
    std::int32_t CloseDevFile() override { return 1; }
    std::int32_t ViewHTMLFile(const char *, const char *) override { return 1; }
    std::int32_t ShutdownSystem() override {
        log << "Shutdown";
        return 0;
    }
};

SettingsModel VoltageModel(float loBound, float hiBound, float loLimit, float hiLimit) {
    SettingsModel model;
    model.current.VLoBound[0] = loBound;
    model.current.VHiBound[0] = hiBound;
    model.current.VLoLimit[0] = loLimit;
    model.current.VHiLimit[0] = hiLimit;
    return model;
}

}  // namespace

class RulesTest : public QObject {
    Q_OBJECT
private slots:
    void roundHalfEven_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("1.5") << 1.5 << 2;
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("137.5") << 137.5 << 138;
        QTest::newRow("162.5") << 162.5 << 162;
        QTest::newRow("2.49") << 2.49 << 2;
        QTest::newRow("-1320.6") << -1320.6 << -1321;
        QTest::newRow("huge") << 1e30 << std::numeric_limits<int>::max();
        QTest::newRow("huge negative") << -1e30 << std::numeric_limits<int>::min();
        QTest::newRow("nan") << std::nan("") << 0;
    }
    void roundHalfEven() {
        QFETCH(double, x);
        QFETCH(int, expected);
        QCOMPARE(RoundHalfEven(x), expected);
    }

    void int16Saturates() {
        QCOMPARE(RoundHalfEvenInt16(40000.0), std::int16_t{32767});
        QCOMPARE(RoundHalfEvenInt16(-40000.0), std::int16_t{-32768});
        QCOMPARE(ClampInt16(12), std::int16_t{12});
    }

    void formatFixed_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.375f") << double(1.375f) << 2 << "." << "1.38";
        QTest::newRow("0.125 half away") << 0.125 << 2 << "." << "0.13";
        QTest::newRow("2.1") << 2.1 << 2 << "." << "2.10";
        QTest::newRow("leading zero") << 0.05 << 2 << "." << "0.05";
        QTest::newRow("negative") << double(-12.036f) << 2 << "." << "-12.04";
        QTest::newRow("carry") << 9.996 << 2 << "." << "10.00";
        QTest::newRow("tiny negative") << -0.001 << 2 << "." << "0.00";
        QTest::newRow("zero") << 0.0 << 2 << "." << "0.00";
        QTest::newRow("comma") << 2.02 << 2 << "," << "2,02";
        QTest::newRow("degrees") << 46.0 << 1 << "." << "46.0";
        QTest::newRow("degrees comma") << -5.0 << 1 << "," << "-5,0";
        QTest::newRow("60.4f") << double(60.4f) << 1 << "." << "60.4";
        QTest::newRow("2.97f") << double(2.97f) << 2 << "." << "2.97";
    }
    void formatFixed() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, point);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(FormatFixed(value, decimals, point.toStdString())), expected);
    }

    // Band 190..210 (start 190, length 20) unless a row says otherwise.
    void voltage_data() {
        QTest::addColumn<float>("volts");
        QTest::addColumn<bool>("processor");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("0.8 present") << 0.8f << true << 70 << 20 << false << 80 << "0.80" << false;
        QTest::newRow("0.79 absent") << 0.79f << true << 70 << 20 << true << 0 << "N/A" << true;
        QTest::newRow("0.79 system row") << 0.79f << false << 70 << 20 << false << 79 << "0.79" << false;
        QTest::newRow("1.375 rounds up") << 1.375f << true << 100 << 100 << false << 138 << "1.38" << false;
        QTest::newRow("1.625 to even") << 1.625f << true << 100 << 100 << false << 162 << "1.63" << false;
        QTest::newRow("at start") << 1.9f << true << 190 << 20 << false << 190 << "1.90" << false;
        QTest::newRow("below start") << 1.89f << true << 190 << 20 << false << 189 << "1.89" << true;
        QTest::newRow("at end") << 2.1f << true << 190 << 20 << false << 210 << "2.10" << false;
        QTest::newRow("beyond end") << 2.11f << true << 190 << 20 << false << 211 << "2.11" << true;
        QTest::newRow("-12V beyond low") << -13.25f << false << -1320 << 180 << false << -1325 << "-13.25" << true;
        QTest::newRow("-12V inside") << -12.04f << false << -1320 << 180 << false << -1204 << "-12.04" << false;
        QTest::newRow("absent channel -1") << -1.0f << false << 120 << 60 << false << -100 << "-1.00" << true;
    }
    void voltage() {
        QFETCH(float, volts);
        QFETCH(bool, processor);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, absent);
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(bool, red);
        const VoltageVerdict v = EvaluateVoltage(volts, processor, start, length, ".");
        QCOMPARE(v.absent, absent);
        if (!absent) QCOMPARE(v.position, position);
        QCOMPARE(QString::fromStdString(v.text), text);
        QCOMPARE(v.red, red);
        const WarningAction expected =
            absent ? WarningAction::Leave : (red ? WarningAction::Raise : WarningAction::Clear);
        QCOMPARE(v.warning, expected);
    }

    void fan_data() {
        QTest::addColumn<int>("rpm");
        QTest::addColumn<float>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bar");
        QTest::addColumn<bool>("red");
        QTest::addColumn<int>("warning");  // 0 leave, 1 raise, 2 clear
        QTest::newRow("equal to limit") << 2976 << 2976.0f << "2976" << 93 << false << 2;
        QTest::newRow("one below") << 2975 << 2976.0f << "2975" << 92 << true << 1;
        QTest::newRow("9000 capped") << 9000 << 8160.0f << "9000" << 255 << false << 2;
        QTest::newRow("9000 vs 8161") << 9000 << 8161.0f << "9000" << 255 << true << 1;
        QTest::newRow("8191 not capped") << 8191 << 8191.0f << "8191" << 255 << false << 2;
        // A stopped fan is below any limit above 0.
        QTest::newRow("zero is Low, below the limit") << 0 << 2976.0f << "Low" << 0 << true << 1;
        QTest::newRow("-1 is Off, below the limit") << -1 << 2976.0f << "Off" << 0 << true << 1;
        QTest::newRow("zero without a limit") << 0 << 0.0f << "Low" << 0 << true << 0;
        QTest::newRow("-1 without a limit") << -1 << 0.0f << "Off" << 0 << true << 0;
    }
    void fan() {
        QFETCH(int, rpm);
        QFETCH(float, limit);
        QFETCH(QString, text);
        QFETCH(int, bar);
        QFETCH(bool, red);
        QFETCH(int, warning);
        const FanVerdict v = EvaluateFan(rpm, limit);
        QCOMPARE(QString::fromStdString(v.text), text);
        QCOMPARE(v.bar, bar);
        QCOMPARE(v.red, red);
        QCOMPARE(static_cast<int>(v.warning), warning);
    }

    // Band start 10, length 50: the limit is 60.
    void temperature_data() {
        QTest::addColumn<float>("celsius");
        QTest::addColumn<float>("fahrenheit");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("45.5 to 46") << 45.5f << 0.0f << "C" << 46 << "46.0" << false;
        QTest::newRow("44.5 to 44") << 44.5f << 0.0f << "C" << 44 << "44.0" << false;
        QTest::newRow("equal to limit") << 60.0f << 0.0f << "C" << 60 << "60.0" << false;
        QTest::newRow("one above") << 61.0f << 0.0f << "C" << 61 << "61.0" << true;
        QTest::newRow("far below") << -40.0f << 0.0f << "C" << -40 << "-40.0" << false;
        QTest::newRow("fahrenheit") << 0.0f << 59.5f << "F" << 60 << "60.0" << false;
        QTest::newRow("other unit reads F") << 0.0f << 70.0f << "K" << 70 << "70.0" << true;
    }
    void temperature() {
        QFETCH(float, celsius);
        QFETCH(float, fahrenheit);
        QFETCH(QString, unit);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(bool, red);
        const TemperatureVerdict v = EvaluateTemperature(celsius, fahrenheit, unit.toStdString(), 10, 50, ".");
        QCOMPARE(int(v.value), value);
        QCOMPARE(QString::fromStdString(v.text), text);
        QCOMPARE(v.red, red);
        QCOMPARE(v.warning, red ? WarningAction::Raise : WarningAction::Clear);
    }

    void voltageRowPlan() {
        SettingsModel model = VoltageModel(1.5f, 3.0f, 1.9f, 2.1f);
        const SettingsModel before = model;
        const VoltageRowPlan plan = PlanVoltageRow(model, 0, ".");
        QCOMPARE(int(plan.sliderMin), 150);
        QCOMPARE(int(plan.sliderMax), 300);
        QCOMPARE(int(plan.lowBarMin), 150);
        QCOMPARE(int(plan.lowBarMax), 210);
        QCOMPARE(int(plan.highBarMin), 190);
        QCOMPARE(int(plan.highBarMax), 300);
        QCOMPARE(int(plan.lowValue), 190);
        QCOMPARE(int(plan.highValue), 210);
        QCOMPARE(plan.lowBoundText, std::string("1.50"));
        QCOMPARE(plan.highBoundText, std::string("3.00"));
        QCOMPARE(plan.lowLimitText, std::string("1.90"));
        QCOMPARE(plan.highLimitText, std::string("2.10"));
        QVERIFY(model == before);  // settings within their bounds are not touched
    }

    // Settings that would wedge a control are clamped and written back.
    void voltageRowClamps_data() {
        QTest::addColumn<float>("loBound");
        QTest::addColumn<float>("hiBound");
        QTest::addColumn<float>("loLimit");
        QTest::addColumn<float>("hiLimit");
        QTest::addColumn<int>("sliderMax");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("low limit below bound") << 1.5f << 3.0f << 1.0f << 2.1f << 300 << 150 << 210;
        QTest::newRow("high limit above bound") << 1.5f << 3.0f << 1.9f << 3.5f << 300 << 190 << 300;
        QTest::newRow("limits crossed") << 1.5f << 3.0f << 2.5f << 2.0f << 300 << 250 << 250;
        QTest::newRow("bounds reversed") << 3.0f << 1.5f << 1.9f << 2.1f << 300 << 300 << 300;
        QTest::newRow("beyond int16") << -1000.0f << 1000.0f << -900.0f << 900.0f << 32767 << -32768 << 32767;
    }
    void voltageRowClamps() {
        QFETCH(float, loBound);
        QFETCH(float, hiBound);
        QFETCH(float, loLimit);
        QFETCH(float, hiLimit);
        QFETCH(int, sliderMax);
        QFETCH(int, low);
        QFETCH(int, high);
        SettingsModel model = VoltageModel(loBound, hiBound, loLimit, hiLimit);
        const VoltageRowPlan plan = PlanVoltageRow(model, 0, ".");
        QCOMPARE(int(plan.sliderMax), sliderMax);
        QVERIFY(plan.sliderMin <= plan.sliderMax);
        QCOMPARE(int(plan.lowValue), low);
        QCOMPARE(int(plan.highValue), high);
        QVERIFY(plan.lowBarMin <= plan.lowValue && plan.lowValue <= plan.lowBarMax);
        QVERIFY(plan.highBarMin <= plan.highValue && plan.highValue <= plan.highBarMax);
        QCOMPARE(model.current.VLoLimit[0], static_cast<float>(low / 100.0));
        QCOMPARE(model.current.VHiLimit[0], static_cast<float>(high / 100.0));
    }

    void fanLimitStep_data() {
        QTest::addColumn<float>("limit");
        QTest::addColumn<int>("step");
        QTest::newRow("3000 snaps to 93") << 3000.0f << 93;
        QTest::newRow("exact multiple") << 2976.0f << 93;
        QTest::newRow("8160") << 8160.0f << 255;
        QTest::newRow("above 8160 clamps") << 9000.0f << 255;
        QTest::newRow("negative clamps") << -100.0f << 0;
        QTest::newRow("31.5 rounds to even 32") << 31.5f << 1;
        QTest::newRow("huge") << 1e30f << 255;
    }
    void fanLimitStep() {
        QFETCH(float, limit);
        QFETCH(int, step);
        QCOMPARE(FanLimitStep(limit), step);
    }

    void temperatureRowPlan() {
        SettingsModel model;
        model.current.TLoBound[0] = model.current.TLoLimit[0] = 10.0f;
        model.current.THiBound[0] = 100.0f;
        model.current.THiLimit[0] = 60.4f;
        model.current.TempUnit = "C";
        const TemperatureRowPlan plan = PlanTemperatureRow(model, 0, ".");
        QCOMPARE(plan.highLimitText, std::string("60.4"));
        QCOMPARE(int(plan.limitValue), 60);
        QCOMPARE(plan.selectionStart, 10);
        QCOMPARE(plan.selectionLength, 50);
        QCOMPARE(int(plan.sliderMin), 10);
        QCOMPARE(int(plan.sliderMax), 100);
        QCOMPARE(plan.highBoundText, std::string(" 100"));
        QCOMPARE(plan.lowBoundText, std::string("10.0"));
        QCOMPARE(plan.unitText, std::string("C"));
        QCOMPARE(model.current.THiLimit[0], 60.4f);  // within the scale: kept as it is
    }

    void temperatureRowClamps() {
        SettingsModel model;
        model.current.TLoBound[1] = model.current.TLoLimit[1] = 20.0f;
        model.current.THiBound[1] = 80.0f;
        model.current.THiLimit[1] = 95.0f;
        const TemperatureRowPlan plan = PlanTemperatureRow(model, 1, ".");
        QCOMPARE(int(plan.limitValue), 80);
        QCOMPARE(model.current.THiLimit[1], 80.0f);
        QCOMPARE(plan.selectionLength, 60);
    }

    void convertTemps() {
        SettingsModel model;
        model.current.TempUnit = "C";
        model.current.TLoBound[0] = model.current.TLoLimit[0] = 0.0f;
        model.current.THiBound[0] = 150.0f;
        model.current.THiLimit[0] = 60.0f;
        model.current.THiLimit[1] = 37.5f;
        model.current.THiLimit[2] = 0.1f;
        model.defaults.THiLimit[0] = 60.0f;
        model.defaults.TempUnit = "C";
        QVERIFY(ConvertTemps(model, "C", "F"));
        QCOMPARE(model.current.TempUnit, std::string("F"));
        QCOMPARE(model.current.THiLimit[0], 140.0f);
        QCOMPARE(model.current.TLoBound[0], 32.0f);
        QCOMPARE(model.current.TLoLimit[0], 32.0f);
        QCOMPARE(model.current.THiBound[0], 302.0f);
        QCOMPARE(model.current.THiLimit[1], 99.5f);
        QCOMPARE(model.current.THiLimit[2], 32.18f);
        QCOMPARE(model.defaults.THiLimit[0], 60.0f);  // defaults keep their unit
        QCOMPARE(model.defaults.TempUnit, std::string("C"));
        QVERIFY(ConvertTemps(model, "F", "C"));
        QCOMPARE(model.current.TempUnit, std::string("C"));
        QCOMPARE(model.current.THiLimit[0], 60.0f);
        QCOMPARE(model.current.THiLimit[1], 37.5f);  // exact both ways
        QVERIFY(model.current.THiLimit[2] != 0.1f);  // drifts: 0.1 has no exact float32 image
        QVERIFY(std::fabs(model.current.THiLimit[2] - 0.10000017f) < 1e-7f);
        const SettingsModel before = model;
        QVERIFY(!ConvertTemps(model, "C", "C"));
        QVERIFY(!ConvertTemps(model, "K", "F"));
        QVERIFY(model == before);
    }

    void unitChoice() {
        SettingsModel model;
        model.current.TempUnit = "C";
        model.current.THiLimit[0] = 60.0f;
        QVERIFY(!ApplyUnitChoice(model, true));  // Celsius already
        QCOMPARE(model.current.THiLimit[0], 60.0f);
        QVERIFY(ApplyUnitChoice(model, false));
        QCOMPARE(model.current.TempUnit, std::string("F"));
        QCOMPARE(model.current.THiLimit[0], 140.0f);
        QVERIFY(!ApplyUnitChoice(model, false));
        // Another stored unit counts as the other one of the choice.
        model.current.TempUnit = "K";
        QVERIFY(ApplyUnitChoice(model, true));
        QCOMPARE(model.current.TempUnit, std::string("C"));
        QCOMPARE(model.current.THiLimit[0], 60.0f);
        model.current.TempUnit = "K";
        QVERIFY(ApplyUnitChoice(model, false));
        QCOMPARE(model.current.TempUnit, std::string("F"));
        QCOMPARE(model.current.THiLimit[0], 140.0f);
    }

    // The tick's calls: voltages 0..6, then each present processor's fan
    // (with a re-probe of both fans after a row that was not turning), then
    // each present processor's temperature.
    void tickCallOrder_data() {
        QTest::addColumn<float>("cpu2Volts");
        QTest::addColumn<bool>("fan0Idle");
        QTest::addColumn<bool>("fan1Idle");
        QTest::addColumn<int>("fan0Speed");
        QTest::addColumn<QString>("calls");
        const QString volts = "V512 V1024 V4 V8 V16 V32 V2 ";
        QTest::newRow("both present") << 2.0f << false << false << 4500 << volts + "F8 F16 T8 T32";
        QTest::newRow("second socket empty") << 0.0f << false << false << 4500 << volts + "F8 T8";
        QTest::newRow("0.8 V is present") << 0.8f << false << false << 4500 << volts + "F8 F16 T8 T32";
        QTest::newRow("fan 0 idle, turns again")
            << 2.0f << true << false << 4500 << volts + "F8 F8 F16 F16 T8 T32";
        QTest::newRow("both idle, still stopped")
            << 2.0f << true << true << 0 << volts + "F8 F8 F16 F16 F8 F16 T8 T32";
        QTest::newRow("idle fan of an absent processor") << 0.5f << false << true << 4500 << volts + "F8 T8";
    }
    void tickCallOrder() {
        QFETCH(float, cpu2Volts);
        QFETCH(bool, fan0Idle);
        QFETCH(bool, fan1Idle);
        QFETCH(int, fan0Speed);
        QFETCH(QString, calls);
        ScriptedLibrary library;
        library.volts[1] = cpu2Volts;
        library.fans = {fan0Speed, fan0Speed == 0 ? 0 : 4000};
        const TickReadings readings = CollectTick(library, {fan0Idle, fan1Idle});
        QCOMPARE(library.log.join(' '), calls);
        QCOMPARE(readings.fan[1].has_value(), cpu2Volts >= 0.8f);
        QCOMPARE(readings.temperature[1].has_value(), cpu2Volts >= 0.8f);
        QCOMPARE(readings.probe[0].has_value(), fan0Idle);
    }

    // A call that lasted as long as a chip sequence waits for the chip ends
    // the tick: the calls after it are not made and the reason is given.
    void aCallThatCouldNotGetTheChipEndsTheTick() {
        std::uint64_t now = 0;
        corvmon::ChipTurns turns(corvmon::ChipTurns::Role::Window, [&] { return now; });
        ScriptedLibrary library;
        library.onVoltage = [&](std::int32_t mask) {
            if (mask == corvmon::VoltMask[2]) now += platform::kChipLockWaitMs;
        };
        turns.BeginReading();
        const TickReadings failed = CollectTick(library, {false, false}, nullptr, &turns);
        turns.EndReading();
        QCOMPARE(library.log.join(' '), QString("V512 V1024 V4"));
        QVERIFY2(QString::fromStdString(failed.failure).startsWith("the chip is busy"),
                 failed.failure.c_str());

        library.log.clear();
        library.onVoltage = nullptr;
        turns.BeginReading();
        const TickReadings good = CollectTick(library, {false, false}, nullptr, &turns);
        turns.EndReading();
        QCOMPARE(good.failure, std::string());
        QCOMPARE(library.log.join(' '), QString("V512 V1024 V4 V8 V16 V32 V2 F8 F16 T8 T32"));
    }
};

QTEST_APPLESS_MAIN(RulesTest)
#include "rules_test.moc"
