// The main window over a scripted stand-in of the sensor library: exact
// readings at and beyond every kind of limit, the limit controls and their
// guards, the warning list, the unit dialog, the About box, the log-in
// entry, the tray lifecycle, and the device thread (every call there, none
// overlapping).
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

#include "chip_turns.h"
#include "core/autostart.h"
#include "scripted_sensors.h"
#include "ui/sensors_model.h"
#include "ui/sensors_window.h"
#include "core/evaluation.h"
#include "core/user_config.h"
#include "panel_fixture.h"
#include "platform/machine_lock.h"
#include "scripted_library.h"
#include "ui/band_slider.h"
#include "ui/monpanel.h"
#include "ui/tray_icon.h"

using corvmon::ui::BandSlider;
using corvmon::ui::Monpanel;
using namespace paneltest;

namespace {

// One program: directory, library, context with the settings read, window.
struct Program {
    ProgramDir dir;
    ScriptedLibrary library;
    corvmon::ProgramContext context{library, dir.dir()};
    std::unique_ptr<Monpanel> panel;

    explicit Program(Monpanel::TrayMode mode = Monpanel::TrayMode::Auto,
                     const std::function<void(corvmon::SettingsModel &)> &edit = {}) {
        const corvane::Result<void> read = corvmon::InitTables(context);
        if (!read) qFatal("settings: %s", read.error().c_str());
        if (edit) edit(context.settings);
        panel = std::make_unique<Monpanel>(context, mode);
        panel->Load();
    }
    QWidget *w() const { return panel.get(); }
    QStringList listItems() const {
        QStringList items;
        auto *list = Find<QListWidget>(w(), "WarningList");
        for (int k = 0; k < list->count(); ++k) items << list->item(k)->text();
        return items;
    }
    QString warnText(int slot) const {
        return QString::fromStdString(context.settings.WarnText[static_cast<std::size_t>(slot)]);
    }
    QString statusBar() const { return Text(w(), "MessageBarText"); }
};

}  // namespace

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    void everyControlCarriesItsName() {
        Program p;
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            for (const char *n : {"lblVoltageName", "updVLoLimit", "lblVLoLimit", "lblVLoBound", "SldVoltage",
                                  "lblVHiBound", "lblVHiLimit", "updVHiLimit", "lblVStatus", "lblv"})
                names << QString("%1_%2").arg(n).arg(i);
        }
        for (int i = 0; i < 3; ++i) {
            for (const char *n : {"lblTempName", "lblTLoBound", "sldTemperature", "lblTHiBound", "lblTHiLimit",
                                  "updTHiLimit", "lblTStatus", "lblTem"})
                names << QString("%1_%2").arg(n).arg(i);
        }
        for (int i = 0; i < 4; ++i) {
            for (const char *n : {"lblFanName", "updFLoLimit", "lblFLoLimit", "prbFanSpeed", "lblFStatus", "lblrpm"})
                names << QString("%1_%2").arg(n).arg(i);
        }
        for (int i = 0; i < 5; ++i) {
            for (const char *n : {"lblMVoltageName", "updMVLoLimit", "lblMVLoLimit", "lblMVLoBound", "SldMVoltage",
                                  "lblMVHiBound", "lblMVHiLimit", "updMVHiLimit", "lblMVStatus", "lblmv"})
                names << QString("%1_%2").arg(n).arg(i);
        }
        names << "WarningList" << "WarnCmd_0" << "WarnCmd_1" << "MessageBar" << "Frame1" << "WarnLine"
              << "mFile" << "mHelp" << "iconMenu";
        for (const QString &name : names) QVERIFY2(p.w()->findChild<QObject *>(name), qPrintable(name));
        QVERIFY(p.panel->findChild<QTimer *>("Timer1"));
        QCOMPARE(p.panel->timer()->interval(), 1000);

        // Row captions, fonts and kinds of control.
        QCOMPARE(Text(p.w(), "lblMVoltageName_4"), QString("1.5V"));
        QCOMPARE(Text(p.w(), "lblFanName_3"), QString("Chassis2"));
        QCOMPARE(Find<QLabel>(p.w(), "lblVStatus_0")->font().family(), QString("Times New Roman"));
        QCOMPARE(Find<QLabel>(p.w(), "lblVStatus_0")->font().pointSizeF(), 7.5);
        QVERIFY(qobject_cast<QScrollBar *>(Find(p.w(), "updMVHiLimit_4")));
        QVERIFY(qobject_cast<QSpinBox *>(Find(p.w(), "updTHiLimit_1")));
        QVERIFY(qobject_cast<BandSlider *>(Find(p.w(), "sldTemperature_0")));
        QCOMPARE(Find<QProgressBar>(p.w(), "prbFanSpeed_0")->maximum(), 255);
        QCOMPARE(Find<QPushButton>(p.w(), "WarnCmd_1")->toolTip(), QString("Please click to show the detail"));
        QCOMPARE(Find<QPushButton>(p.w(), "WarnCmd_0")->iconSize(), QSize(20, 20));
    }

    // "&Sensors…" in the Setting menu and the icon's menu opens the Sensors
    // window over the kernel's sensors; the panel stays as it is.
    void sensorsWindowFromThePanelsMenus() {
        Program p;
        auto source = std::make_unique<paneltest::ScriptedSensors>();
        source->AddChip("platform_coretemp_0", "coretemp", {{"temp1", 47}, {"temp2", 45}});
        source->AddChip("0000:00:01_2_0000:01:00_0", "nvme", {{"temp1", 38.85}});
        p.panel->SetSensorSource(std::move(source));
        QVERIFY(p.panel->tray().menu()->findChild<QAction *>("IconMenuSensors"));
        QCOMPARE(p.panel->findChild<QAction *>("mSensors")->text(), QString("&Sensors\u2026"));
        p.panel->findChild<QAction *>("mSensors")->trigger();
        corvmon::ui::SensorsWindow *w = p.panel->sensorsWindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->model().Lines(), 3);
        QCOMPARE(w->model().index(0, 0).data().toString(), QString("Intel processor"));
        QCOMPARE(w->model().index(1, 0).data().toString(), QString("NVMe drive"));
        // The panel is the panel still: its rows and its window untouched.
        QVERIFY(!p.panel->isVisible());
        QCOMPARE(Text(p.w(), "lblStatusHead_2"), QString("Status"));
        // Opened again: the same window, the set read once a second since.
        p.panel->findChild<QAction *>("IconMenuSensors")->trigger();
        QCOMPARE(p.panel->sensorsWindow(), w);

        // A machine whose kernel reports no sensor: the window says so.
        Program bare;
        bare.panel->ShowSensors();
        QCOMPARE(bare.panel->sensorsWindow()->model().Lines(), 0);
        QCOMPARE(Text(bare.panel->sensorsWindow(), "SensorSource"),
                 QString("No hardware sensors: the kernel reports none on this machine."));
    }

    void layoutMenusAndHiddenParts() {
        Program p;
        p.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.get()));
        // The client area below the menu bar is 634 x 356.
        QCOMPARE(p.panel->width(), 634);
        QCOMPARE(p.panel->height() - p.panel->menuBar()->height(), 356);
        // Hidden rows, headings and the warning bar stay hidden.
        for (const char *name : {"lblTStatus_2", "sldTemperature_2", "updFLoLimit_2", "prbFanSpeed_3", "Frame1",
                                 "lblStatusHead_3"})
            QVERIFY2(!Find(p.w(), name)->isVisible(), name);
        QVERIFY(Find(p.w(), "lblStatusHead_2")->isVisible());
        // On a resize only the status bar follows.
        const QRect frame = Find(p.w(), "FrameSystem")->geometry();
        p.panel->resize(800, 500);
        QTRY_COMPARE(Find(p.w(), "MessageBar")->geometry().bottom(), p.panel->height() - 1);
        QCOMPARE(Find(p.w(), "FrameSystem")->geometry(), frame);

        // Menus: access keys, shortcuts, the hidden "&Contents", no "Test".
        QStringList bar;
        for (QAction *a : p.panel->menuBar()->actions()) bar << a->text();
        QCOMPARE(bar, QStringList({"&Setting", "&Help"}));
        const struct {
            const char *name, *text, *keys;
        } items[] = {{"mLoadDefault", "&Loading Default", "Ctrl+L"}, {"mSaveSetting", "&Save Setting", "Ctrl+S"},
                     {"mTemp", "&Temperature unit", "Ctrl+T"},       {"mExit", "&Exit", "Ctrl+Q"},
                     {"mContents", "&Contents", ""},                 {"mAbout", "&About", ""},
                     {"IconMenuRestore", "&Restore", ""},            {"IconMenuExit", "E&xit", ""}};
        for (const auto &item : items) {
            auto *action = p.panel->findChild<QAction *>(item.name);
            QVERIFY2(action, item.name);
            QCOMPARE(action->text(), QString(item.text));
            QCOMPARE(action->shortcut().toString(), QString(item.keys));
        }
        QVERIFY(!p.panel->findChild<QAction *>("mContents")->isVisible());
        QCOMPARE(p.panel->tray().menu()->title(), QString("Test"));
    }

    void voltageLimitsMoveTogetherAndNeverCross() {
        Program p;
        auto *low = Find<QScrollBar>(p.w(), "updVLoLimit_0");
        auto *high = Find<QScrollBar>(p.w(), "updVHiLimit_0");
        auto *slider = Find<BandSlider>(p.w(), "SldVoltage_0");
        QCOMPARE(low->minimum(), 150);
        QCOMPARE(low->maximum(), 210);
        QCOMPARE(high->minimum(), 190);
        QCOMPARE(high->maximum(), 300);
        QCOMPARE(slider->selectionStart(), 190);
        QCOMPARE(slider->selectionEnd(), 210);
        QVERIFY(!slider->isEnabled());
        QCOMPARE(Text(p.w(), "lblVLoBound_0"), QString("1.50"));
        QCOMPARE(Text(p.w(), "lblVHiBound_0"), QString("3.00"));

        // One arrow click: 0.01 V, label and settings at once.
        low->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(Text(p.w(), "lblVLoLimit_0"), QString("1.91"));
        QCOMPARE(p.context.settings.current.VLoLimit[0], 1.91f);
        QCOMPARE(slider->selectionStart(), 191);
        QCOMPARE(slider->selectionLength(), 19);
        QCOMPARE(high->minimum(), 191);

        // Up to the high limit: they meet but cannot cross.
        low->setValue(210);
        QCOMPARE(high->minimum(), 210);
        low->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(low->value(), 210);
        high->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(high->value(), 210);
        QCOMPARE(slider->selectionLength(), 0);
        high->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(p.context.settings.current.VHiLimit[0], 2.11f);
        QCOMPARE(low->maximum(), 211);
        QCOMPARE(Text(p.w(), "lblVHiLimit_0"), QString("2.11"));

        // The next tick evaluates against the new band: 2.0 V is now low.
        p.panel->SampleNow();
        QCOMPARE(Colour(Find<QLabel>(p.w(), "lblVStatus_0")), kRed);
        QVERIFY(p.context.warnings.IsActive(0));

        // The "+3.3V" row is voltage channel 2, and Save stores it there.
        Find<QScrollBar>(p.w(), "updMVHiLimit_0")->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(p.context.settings.current.VHiLimit[2], 3.46f);
        p.panel->findChild<QAction *>("mSaveSetting")->trigger();
        corvmon::SettingsModel saved;
        QVERIFY(corvmon::ReadSettings(p.context.settingsPath, saved));
        QCOMPARE(saved.current.VHiLimit[2], 3.46f);
        QCOMPARE(saved.current.VLoLimit[0], 2.10f);
    }

    void fanLimitSnapsToStepsOf32() {
        Program p;
        auto *upDown = Find<QSpinBox>(p.w(), "updFLoLimit_0");
        QVERIFY(upDown->isEnabled());
        QCOMPARE(upDown->value(), 93);
        QCOMPARE(p.context.settings.current.FanLoLimit[0], 2976.0f);  // 3000 snapped down
        QCOMPARE(Text(p.w(), "lblFLoLimit_0"), QString(" 2976"));
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString(" 4500"));  // set-up shows number text
        upDown->stepUp();
        QCOMPARE(p.context.settings.current.FanLoLimit[0], 3008.0f);
        QCOMPARE(Text(p.w(), "lblFLoLimit_0"), QString(" 3008"));
        p.panel->SampleNow();
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("4500"));  // the pass: plain integer
        QCOMPARE(Find<QProgressBar>(p.w(), "prbFanSpeed_0")->value(), 4500 / 32);
    }

    void fanNotTurningAtSetUpThenTurning() {
        Program p;
        // Re-run the set-up with the fan stopped, as a load would see it.
        p.library.SetFan(0, -1);
        p.panel->SetupFanRows();
        auto *upDown = Find<QSpinBox>(p.w(), "updFLoLimit_0");
        QVERIFY(!upDown->isEnabled());
        QCOMPARE(upDown->value(), 1);
        QCOMPARE(p.context.settings.current.FanLoLimit[0], 2976.0f);  // stored limit kept
        QCOMPARE(Text(p.w(), "lblFLoLimit_0"), QString("0"));
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("Off"));
        QVERIFY(p.context.warnings.IsActive(41));
        QCOMPARE(p.listItems().last(), p.warnText(41));

        // Still stopped: every tick re-probes, the row stays as it was.
        p.library.log.clear();
        p.panel->SampleNow();
        QVERIFY(p.library.log.join(' ').contains("F8 F8 F16"));
        QVERIFY(!upDown->isEnabled());
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("Off"));

        // Turning again: the first tick finds it and evaluates it.
        p.library.SetFan(0, 2500);
        p.panel->SampleNow();
        QVERIFY(upDown->isEnabled());
        QCOMPARE(upDown->value(), 93);
        QVERIFY(!p.context.warnings.IsActive(41));
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("2500"));  // below 2976: slow
        QVERIFY(p.context.warnings.IsActive(40));
        QCOMPARE(Colour(Find<QLabel>(p.w(), "lblFStatus_0")), kRed);
    }

    // One reading per tick against the delivered limits (VCore 1.90..2.10,
    // fans 2976, temperatures up to 60), and the warning list, lamps and
    // status bar that follow.
    void readingsAtAndBeyondLimits() {
        Program p;
        p.panel->SampleNow();
        QCOMPARE(p.listItems(), QStringList({"The Warning Message List"}));
        QVERIFY(Find(p.w(), "WarnCmd_0")->isVisibleTo(p.w()));  // green lamp from the fan set-up
        QVERIFY(!Find(p.w(), "WarnCmd_1")->isVisibleTo(p.w()));
        QCOMPARE(Text(p.w(), "lblVStatus_0"), QString("2.00"));
        QCOMPARE(Find<QSlider>(p.w(), "SldVoltage_0")->value(), 200);

        const struct {
            const char *what;
            int kind;  // 0 volts channel, 1 fan, 2 temperature
            int index;
            float value;
            const char *status;
            const char *label;
            bool red;
            int slot;
        } steps[] = {
            {"VCore at low limit", 0, 0, 1.90f, "lblVStatus_0", "1.90", false, 0},
            {"VCore below", 0, 0, 1.89f, "lblVStatus_0", "1.89", true, 0},
            {"VCore at high limit", 0, 0, 2.10f, "lblVStatus_0", "2.10", false, 0},
            {"VCore above", 0, 0, 2.11f, "lblVStatus_0", "2.11", true, 0},
            {"-12V below", 0, 5, -12.61f, "lblMVStatus_3", "-12.61", true, 5},
            {"-12V at limit", 0, 5, -12.60f, "lblMVStatus_3", "-12.60", false, 5},
            {"1.5V above", 0, 6, 1.66f, "lblMVStatus_4", "1.66", true, 6},
            {"fan at limit", 1, 1, 2976, "lblFStatus_1", "2976", false, 42},
            {"fan one below", 1, 1, 2975, "lblFStatus_1", "2975", true, 42},
            {"fan 9000", 1, 1, 9000, "lblFStatus_1", "9000", false, 42},
            {"fan reads 0", 1, 1, 0, "lblFStatus_1", "Low", true, 42},
            {"fan reads -1", 1, 1, -1, "lblFStatus_1", "Off", true, 42},
            {"temperature at limit", 2, 0, 60.0f, "lblTStatus_0", "60.0", false, 30},
            {"temperature half rounds even", 2, 0, 60.5f, "lblTStatus_0", "60.0", false, 30},
            {"temperature above", 2, 0, 61.0f, "lblTStatus_0", "61.0", true, 30},
        };
        for (const auto &s : steps) {
            if (s.kind == 0) p.library.SetVolts(s.index, s.value);
            if (s.kind == 1) p.library.SetFan(s.index, static_cast<std::int32_t>(s.value));
            if (s.kind == 2) p.library.SetCelsius(s.index, s.value);
            p.panel->SampleNow();
            QCOMPARE(Text(p.w(), s.status), QString(s.label));
            QCOMPARE(Colour(Find<QLabel>(p.w(), s.status)), s.red ? kRed : kGreen);
            if (s.slot >= 0) QCOMPARE(p.context.warnings.IsActive(static_cast<std::int16_t>(s.slot)), s.red);
        }
        QCOMPARE(Find<QProgressBar>(p.w(), "prbFanSpeed_1")->value(), 0);
        // Active now: VCore (above), 1.5V, the stopped fan (raised again at
        // "Low" after 9000 had cleared it), temperature; in raising order.
        QCOMPARE(p.listItems(), QStringList({"The Warning Message List", p.warnText(0), p.warnText(6),
                                             p.warnText(42), p.warnText(30)}));
        QVERIFY(Find(p.w(), "WarnCmd_1")->isVisibleTo(p.w()));
        QVERIFY(!Find(p.w(), "WarnCmd_0")->isVisibleTo(p.w()));
        QCOMPARE(p.statusBar(), QString(corvmon::kWarningStatusText));
        QCOMPARE(Find<QListWidget>(p.w(), "WarningList")->currentRow(), 4);

        // Everything back within limits: the list is quiet again.
        p.library.SetVolts(0, 2.0f);
        p.library.SetVolts(6, 1.5f);
        p.library.SetCelsius(0, 42.0f);
        p.library.SetFan(1, 4000);
        p.panel->SampleNow();
        QCOMPARE(p.listItems(), QStringList({"The Warning Message List"}));
        auto *list = Find<QListWidget>(p.w(), "WarningList");
        QVERIFY(!list->isEnabled());
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(Find(p.w(), "WarnCmd_0")->isVisibleTo(p.w()));
        QCOMPARE(p.statusBar(), QString(" "));
        QCOMPARE(Find<QLineEdit>(p.w(), "WarnLine")->text(), p.warnText(30));
    }

    void emptySecondSocket() {
        Program p;
        p.library.SetVolts(1, 0.0f);
        p.library.SetFan(1, 0);
        p.panel->SetupFanRows();  // the fan of the empty socket does not turn
        QVERIFY(p.context.warnings.IsActive(43));
        for (int tick = 0; tick < 2; ++tick) {
            p.library.log.clear();
            p.panel->SampleNow();
            for (const char *name : {"lblVStatus_1", "lblFStatus_1", "lblTStatus_1"}) {
                QCOMPARE(Text(p.w(), name), QString("N/A"));
                QCOMPARE(Colour(Find<QLabel>(p.w(), name)), kRed);
            }
            QVERIFY(!p.library.log.contains("F16"));
            QVERIFY(!p.library.log.contains("T32"));
        }
        QVERIFY(!p.context.warnings.IsActive(1));
        QVERIFY(p.context.warnings.IsActive(43));  // stays listed
        // 0.8 V exactly is a present processor again.
        p.library.SetVolts(1, 0.8f);
        p.panel->SampleNow();
        QCOMPARE(Text(p.w(), "lblVStatus_1"), QString("0.80"));
        QVERIFY(p.context.warnings.IsActive(1));
    }

    void temperatureLimitFromSettings() {
        Program p(Monpanel::TrayMode::Auto, [](corvmon::SettingsModel &s) {
            s.current.TLoBound[0] = s.current.TLoLimit[0] = 10.0f;
            s.current.THiLimit[0] = 60.4f;
        });
        QCOMPARE(Text(p.w(), "lblTHiLimit_0"), QString("60.4"));
        auto *upDown = Find<QSpinBox>(p.w(), "updTHiLimit_0");
        auto *slider = Find<BandSlider>(p.w(), "sldTemperature_0");
        QCOMPARE(upDown->value(), 60);
        QCOMPARE(slider->selectionStart(), 10);
        QCOMPARE(slider->selectionEnd(), 60);
        QCOMPARE(upDown->minimum(), slider->minimum());
        QCOMPARE(upDown->maximum(), slider->maximum());
        upDown->stepUp();
        QCOMPARE(p.context.settings.current.THiLimit[0], 61.0f);
        QCOMPARE(Text(p.w(), "lblTHiLimit_0"), QString("61.0"));
        QCOMPARE(slider->selectionEnd(), 61);
    }

    void clampedSettingsNeverWedgeAControl() {
        Program p(Monpanel::TrayMode::Auto, [](corvmon::SettingsModel &s) {
            s.current.VLoLimit[0] = 1.0f;     // below its bound
            s.current.VHiLimit[2] = 9.0f;     // above its bound
            s.current.FanLoLimit[0] = 9000;   // above 8160
            s.current.THiLimit[1] = 500.0f;   // above the scale
        });
        QCOMPARE(Find<QScrollBar>(p.w(), "updVLoLimit_0")->value(), 150);
        QCOMPARE(Find<QScrollBar>(p.w(), "updMVHiLimit_0")->value(), 363);
        QCOMPARE(Find<QSpinBox>(p.w(), "updFLoLimit_0")->value(), 255);
        QCOMPARE(p.context.settings.current.FanLoLimit[0], 8160.0f);
        QCOMPARE(Find<QSpinBox>(p.w(), "updTHiLimit_1")->value(), 100);
        QCOMPARE(p.context.settings.current.VLoLimit[0], 1.5f);
        // Still adjustable in both directions where there is room.
        Find<QScrollBar>(p.w(), "updVLoLimit_0")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(p.context.settings.current.VLoLimit[0], 1.51f);
    }

    void unitSwitchAndBack() {
        Program p;
        p.panel->findChild<QAction *>("mTemp")->trigger();
        QWidget *dialog = QApplication::topLevelWidgets().value(0);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmTempUnit") dialog = w;
        QCOMPARE(dialog->objectName(), QString("frmTempUnit"));
        QCOMPARE(dialog->windowTitle(), QString("Temperature Unit"));
        QVERIFY(Find<QRadioButton>(dialog, "rCelsius")->isChecked());
        // Choosing the command again brings the same dialog forward.
        p.panel->findChild<QAction *>("mTemp")->trigger();
        int dialogs = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) dialogs += w->objectName() == "frmTempUnit";
        QCOMPARE(dialogs, 1);

        Find<QRadioButton>(dialog, "rFahrenheit")->setChecked(true);
        QPointer<QWidget> guard(dialog);
        Find<QPushButton>(dialog, "Command1")->click();
        QTRY_VERIFY(guard.isNull());  // closed and unloaded
        QCOMPARE(p.context.settings.current.TempUnit, std::string("F"));
        QCOMPARE(p.context.settings.current.THiLimit[0], 140.0f);
        QCOMPARE(Text(p.w(), "lblTem_0"), QString("F"));
        QCOMPARE(Text(p.w(), "lblTem_2"), QString("F"));  // the hidden row too
        QCOMPARE(Text(p.w(), "lblTHiLimit_0"), QString("140.0"));
        QCOMPARE(Text(p.w(), "lblTLoBound_0"), QString("32.0"));
        QCOMPARE(Text(p.w(), "lblTHiBound_0"), QString(" 212"));
        auto *slider = Find<BandSlider>(p.w(), "sldTemperature_0");
        QCOMPARE(slider->minimum(), 32);
        QCOMPARE(slider->maximum(), 212);
        QCOMPARE(slider->selectionEnd(), 140);
        QVERIFY(!slider->isEnabled());
        QVERIFY(p.panel->panelModel().PanelReady());
        p.panel->SampleNow();
        QCOMPARE(Text(p.w(), "lblTStatus_0"), QString("108.0"));  // 42 C

        // Back to Celsius.
        p.panel->ShowTempUnit();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmTempUnit") dialog = w;
        QVERIFY(Find<QRadioButton>(dialog, "rFahrenheit")->isChecked());
        Find<QRadioButton>(dialog, "rCelsius")->setChecked(true);
        Find<QPushButton>(dialog, "Command1")->click();
        QCOMPARE(p.context.settings.current.TempUnit, std::string("C"));
        QCOMPARE(p.context.settings.current.THiLimit[0], 60.0f);
        QCOMPARE(Text(p.w(), "lblTem_1"), QString("C"));
        QCOMPARE(slider->maximum(), 100);

        // The unit already in force: the dialog closes, nothing changes.
        const corvmon::SettingsModel before = p.context.settings;
        p.panel->ShowTempUnit();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmTempUnit") dialog = w;
        Find<QPushButton>(dialog, "Command1")->click();
        QVERIFY(p.context.settings == before);
    }

    // The new low bound (68) lies above the old maximum (60).
    void unitSwitchMovesTheScalePastItsOldEnd() {
        Program p(Monpanel::TrayMode::Auto, [](corvmon::SettingsModel &s) {
            s.current.TLoBound[0] = s.current.TLoLimit[0] = 20.0f;
            s.current.THiBound[0] = 60.0f;
            s.current.THiLimit[0] = 50.0f;
        });
        p.panel->ShowTempUnit();
        QWidget *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmTempUnit") dialog = w;
        QVERIFY(dialog);
        Find<QRadioButton>(dialog, "rFahrenheit")->setChecked(true);
        Find<QPushButton>(dialog, "Command1")->click();
        auto *slider = Find<BandSlider>(p.w(), "sldTemperature_0");
        auto *upDown = Find<QSpinBox>(p.w(), "updTHiLimit_0");
        QCOMPARE(slider->minimum(), 68);
        QCOMPARE(slider->maximum(), 140);
        QCOMPARE(upDown->minimum(), 68);
        QCOMPARE(upDown->maximum(), 140);
        QCOMPARE(upDown->value(), 122);
        QCOMPARE(slider->selectionStart(), 68);
        QCOMPARE(slider->selectionEnd(), 122);
        QCOMPARE(p.context.settings.current.THiLimit[0], 122.0f);  // no handler wrote anything else
    }

    void loadingDefaultQuietlyWithTimerStopped() {
        Program p(Monpanel::TrayMode::Auto, [](corvmon::SettingsModel &s) {
            // Defaults that a handler writing back would change (1.904 V
            // shows as 190 hundredths).
            s.defaults.VLoLimit[0] = 1.904f;
            s.defaults.VHiLimit[6] = 1.655f;
            s.defaults.THiLimit[1] = 70.4f;
        });
        Find<QScrollBar>(p.w(), "updVLoLimit_0")->setValue(200);
        Find<QSpinBox>(p.w(), "updTHiLimit_1")->setValue(50);
        QCOMPARE(p.context.settings.current.VLoLimit[0], 2.0f);
        std::atomic<int> probesWithTimerRunning{0}, probes{0};
        QTimer *timer = p.panel->timer();
        p.library.onFanQuery = [&] {
            ++probes;
            if (timer->isActive()) ++probesWithTimerRunning;
        };
        QVERIFY(timer->isActive());
        p.panel->findChild<QAction *>("mLoadDefault")->trigger();
        QVERIFY(timer->isActive());
        QVERIFY(p.panel->panelModel().PanelReady());
        QCOMPARE(probes.load(), 2);
        QCOMPARE(probesWithTimerRunning.load(), 0);
        const corvmon::SettingsModel &s = p.context.settings;
        QCOMPARE(s.current.VLoLimit[0], 1.904f);
        QCOMPARE(s.current.VHiLimit[6], 1.655f);  // the "1.5V" row too
        QCOMPARE(s.current.THiLimit[1], 70.4f);
        QCOMPARE(Find<QScrollBar>(p.w(), "updVLoLimit_0")->value(), 190);
        QCOMPARE(Text(p.w(), "lblTHiLimit_1"), QString("70.4"));
    }

    // Ticks that find the previous one still running (it waited for the
    // chip): the first is held and runs right after, later ones are
    // skipped; the window's flag stays raised while ticks run.
    void everyCallOnTheDeviceThreadNeverOverlapping() {
        Program p;
        p.panel->timer()->stop();
        QThread *window = QThread::currentThread();
        QSignalSpy evaluated(p.panel.get(), &Monpanel::tickEvaluated);
        platform::MachineFlag windowReading(corvmon::kWindowFlagName);
        std::atomic<bool> hold{true}, entered{false};
        // Let go however the test ends, so the device thread can stop.
        const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool> *)> release(
            &hold, [](std::atomic<bool> *h) { *h = false; });
        p.library.onFanQuery = [&] {
            entered = true;
            while (hold) QThread::msleep(1);
        };
        p.panel->Timer1_Timer();
        QTRY_VERIFY(entered);
        p.panel->Timer1_Timer();
        p.panel->Timer1_Timer();
        QCOMPARE(p.panel->ticksHeld(), quint64{1});
        QCOMPARE(p.panel->ticksSkipped(), quint64{1});
        QVERIFY2(!windowReading.WaitUntilLowered(0), "a background reader would take the chip");
        hold = false;
        QTRY_COMPARE(evaluated.count(), 2);
        QVERIFY(!p.panel->tickRunning());
        QVERIFY(windowReading.WaitUntilLowered(1000));
        p.panel->Timer1_Timer();
        QTRY_COMPARE(evaluated.count(), 3);
        p.panel->findChild<QAction *>("mLoadDefault")->trigger();
        for (QThread *thread : p.library.threads) QVERIFY(thread != window);
        QVERIFY(!p.library.overlapped);
        QVERIFY(p.library.threads.size() > 20);
    }

    // A tick whose call lasted as long as a chip sequence waits for the chip
    // (another program held it) fails as a whole: every row says "Err", no
    // warning is raised or cleared, the status bar says why, and the next
    // tick that gets the chip counts again.
    void aTickThatCouldNotGetTheChipFailsEveryReading() {
        Program p;
        p.panel->timer()->stop();
        QSignalSpy evaluated(p.panel.get(), &Monpanel::tickEvaluated);
        p.library.SetVolts(2, 3.7f);  // outside its limits: a warning once evaluated
        std::atomic<bool> held{true};
        p.library.onFanQuery = [&] {
            if (held) QThread::msleep(platform::kChipLockWaitMs);
        };
        p.panel->Timer1_Timer();
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->tickRunning(), 10000);
        QTRY_COMPARE(evaluated.count(), 1);
        QVERIFY2(p.panel->statusBar()->currentMessage().startsWith(
                     "Readings failed: the chip is busy"),
                 qPrintable(p.panel->statusBar()->currentMessage()));
        QCOMPARE(Text(p.w(), "lblMVStatus_0"), QString("Err"));
        QVERIFY(!p.context.warnings.IsActive(2));

        held = false;
        p.panel->Timer1_Timer();
        QTRY_COMPARE(evaluated.count(), 2);
        QVERIFY(p.context.warnings.IsActive(2));
        QCOMPARE(p.panel->statusBar()->currentMessage(), QString("Reading again."));
    }

    void hiddenAfterStartUpShownOnRestore() {
        Program p(Monpanel::TrayMode::Tray);
        p.panel->ShowAndHide();
        QVERIFY(!p.panel->isVisible());
        QVERIFY(p.panel->tray().icon()->isVisible());
        QCOMPARE(p.panel->tray().icon()->toolTip(), QString("Zenthor"));
        QVERIFY(p.panel->timer()->isActive());
        QCOMPARE(p.panel->windowType(), Qt::Tool);  // no task-bar button
        QVERIFY(!(p.panel->windowFlags() & Qt::WindowMinimizeButtonHint));
        // Sampling goes on behind the icon.
        p.library.SetVolts(2, 3.7f);
        p.panel->SampleNow();
        QVERIFY(p.context.warnings.IsActive(2));
        // A single click does nothing; a double-click restores, showing the
        // latest state.
        emit p.panel->tray().icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!p.panel->isVisible());
        emit p.panel->tray().icon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(p.panel->isVisible());
        QCOMPARE(Text(p.w(), "lblMVStatus_0"), QString("3.70"));
        QCOMPARE(Colour(Find<QLabel>(p.w(), "lblMVStatus_0")), kRed);
        QCOMPARE(p.listItems(), QStringList({"The Warning Message List", p.warnText(2)}));
        QVERIFY(Find(p.w(), "WarnCmd_1")->isVisible());
        QCOMPARE(p.statusBar(), QString(corvmon::kWarningStatusText));
        QVERIFY(!p.panel->tray().icon()->isVisible());
        QCOMPARE(p.panel->windowTitle(), QString::fromStdString(p.context.settings.ProductTitle));
        // A right click while shown does nothing.
        emit p.panel->tray().icon()->activated(QSystemTrayIcon::Context);
        QVERIFY(!p.panel->tray().menu()->isVisible());
        // "&Restore" acts like the double-click.
        p.panel->hide();
        p.panel->tray().icon()->show();
        p.panel->findChild<QAction *>("IconMenuRestore")->trigger();
        QVERIFY(p.panel->isVisible());
        QVERIFY(!p.panel->tray().icon()->isVisible());
    }

    void withoutNotificationAreaTheWindowStays() {
        Program p(Monpanel::TrayMode::NoTray);
        p.panel->ShowAndHide();
        QVERIFY(p.panel->isVisible());
        QVERIFY(!p.panel->tray().hasIcon());
        QCOMPARE(p.panel->windowType(), Qt::Window);  // a task-bar entry
        QVERIFY(p.panel->windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void exitCommandsCloseTheDeviceOnItsThread() {
        for (const char *command : {"mExit", "IconMenuExit"}) {
            Program p(Monpanel::TrayMode::Tray);
            p.panel->ShowAndHide();
            // "&Exit" is on the shown window's menu bar; "E&xit" on the icon's menu.
            if (QString(command) == "mExit") p.panel->Restore();
            int ended = 0;
            p.panel->SetEndProgram([&] { ++ended; });
            p.library.log.clear();
            p.library.threads.clear();
            const corvmon::SettingsModel before = p.context.settings;
            p.panel->findChild<QAction *>(command)->trigger();
            QCOMPARE(ended, 1);
            QCOMPARE(p.library.log, QStringList({"Close"}));
            QVERIFY(p.library.threads.first() != QThread::currentThread());
            QVERIFY(!p.panel->tray().icon()->isVisible());
            QVERIFY(!p.panel->timer()->isActive());
            QVERIFY(p.context.settings == before);
        }
    }

    void aboutBoxAndHelp() {
        Program p(Monpanel::TrayMode::Auto, [](corvmon::SettingsModel &s) { s.NoticeText.clear(); });
        p.panel->findChild<QAction *>("mAbout")->trigger();
        QWidget *about = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmAbout") about = w;
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QString("About "));
        QCOMPARE(Text(about, "ProductString"), QString::fromStdString(p.context.settings.ProductTitle));
        QCOMPARE(Text(about, "CopyrightString"), QString());
        QCOMPARE(Find<QLabel>(about, "CopyrightString")->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        p.panel->ShowAbout();
        int boxes = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) boxes += w->objectName() == "frmAbout";
        QCOMPARE(boxes, 1);
        QPointer<QWidget> guard(about);
        Find<QPushButton>(about, "cmdOk")->click();
        QTRY_VERIFY(guard.isNull());

        p.panel->findChild<QAction *>("mContents")->trigger();
        QTRY_COMPARE(p.library.helpFile, QString("corvane.htm"));
        QCOMPARE(p.library.helpDir, QString::fromStdString(p.dir.dir()));
        QVERIFY(p.library.threads.last() != QThread::currentThread());
    }

    // "Start at log-in" writes and removes the user's autostart entry for
    // this program, shows the entry as it is on disk whenever the menu
    // opens (a hidden entry of the user's own stays), and says why when it
    // cannot change it.
    void startAtLoginEntry() {
        QTemporaryDir config;
        const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        Program p;
        p.context.configHome = corvmon::UserConfigHome();  // as the program sets it
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
        auto *setting = p.panel->findChild<QMenu *>("mFile");
        auto *item = p.panel->findChild<QAction *>("mStartAtLogin");
        QVERIFY(item && item->isCheckable() && !item->isChecked());
        QCOMPARE(item->text(), QString("Start at log-in"));
        QStringList order;
        for (QAction *a : setting->actions()) order << a->objectName();
        QCOMPARE(order, QStringList({"mLoadDefault", "mSaveSetting", "mTemp", "mStartAtLogin", "mHistory", "mPreferences", "mSensors", "mExit"}));

        const QString entry = config.filePath("autostart/corvmon.desktop");
        item->trigger();
        QVERIFY(item->isChecked());
        QFile written(entry);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().toStdString(),
                 corvmon::AutostartEntryText(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()));
        written.close();
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!QFile::exists(entry));

        // Changed on disk: the menu shows it when it opens, and showing it
        // changes nothing on disk.
        const auto openMenu = [&] {
            setting->popup(QPoint(0, 0));
            setting->hide();
        };
        QVERIFY(corvmon::SetAutostart(p.context.configHome, true, "/usr/bin/corvmon"));
        openMenu();
        QVERIFY(item->isChecked());
        QVERIFY(written.open(QIODevice::Append));
        written.write("Hidden=true\n");
        written.close();
        openMenu();
        QVERIFY(!item->isChecked());
        QVERIFY(QFile::exists(entry));
        QVERIFY(QFile::remove(entry));

        // The autostart directory's name taken by a file: the mark goes
        // back and a box names the entry.
        QVERIFY(QDir(config.filePath("autostart")).removeRecursively());
        QFile blocker(config.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString caption, text;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        });
        item->trigger();
        QCOMPARE(caption, QString("zenthor"));
        QVERIFY2(text.startsWith("Start at log-in could not be changed: " + entry + ": "), qPrintable(text));
        QVERIFY(!item->isChecked());
        QVERIFY(!QFile::exists(entry));
    }

    // Every limit control takes the keyboard focus in reading order (the
    // CPU1 frame, the CPU2 frame, then the system rows; low limit before
    // high limit), shows it, and moves one step per arrow key and ten per
    // PageUp/PageDown; the menus keep their shortcuts and access keys.
    void keyboardReachesEveryLimit() {
        Program p;
        p.panel->show();
        QVERIFY(QTest::qWaitForWindowActive(p.panel.get()));
        QStringList expected;
        for (int i = 0; i < 2; ++i)
            expected << QString("updVLoLimit_%1").arg(i) << QString("updVHiLimit_%1").arg(i)
                     << QString("updTHiLimit_%1").arg(i) << QString("updFLoLimit_%1").arg(i);
        for (int i = 0; i < 5; ++i) expected << QString("updMVLoLimit_%1").arg(i) << QString("updMVHiLimit_%1").arg(i);
        expected << "WarningList" << "updVLoLimit_0";
        Find(p.w(), "updVLoLimit_0")->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        while (order.size() < expected.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, expected);

        // The focus mark: the highlight colour around the control that has
        // the focus, and nowhere on the others.
        const auto marked = [](QWidget *w) {
            const QImage image = w->grab().toImage();
            const QColor mark = w->palette().color(QPalette::Active, QPalette::Highlight);
            int pixels = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) pixels += image.pixelColor(x, y) == mark;
            return pixels;
        };
        for (const char *name : {"updMVHiLimit_3", "updFLoLimit_1", "updTHiLimit_0"}) {
            QWidget *control = Find(p.w(), name);
            control->setFocus();
            QVERIFY2(control->hasFocus(), name);
            QVERIFY2(marked(control) >= 2 * (control->width() + control->height()), name);
            QCOMPARE(marked(Find(p.w(), "updVLoLimit_1")), 0);
        }

        auto *low = Find<QScrollBar>(p.w(), "updVLoLimit_0");  // 190, between 150 and the high limit 210
        low->setFocus();
        const struct {
            Qt::Key key;
            int value;
        } keys[] = {{Qt::Key_Right, 191},    {Qt::Key_Up, 192},       {Qt::Key_PageUp, 202}, {Qt::Key_PageUp, 210},
                    {Qt::Key_PageDown, 200}, {Qt::Key_Left, 199},     {Qt::Key_Down, 198}};
        for (const auto &k : keys) {
            QTest::keyClick(low, k.key);
            QCOMPARE(low->value(), k.value);
        }
        QCOMPARE(Text(p.w(), "lblVLoLimit_0"), QString("1.98"));
        QCOMPARE(p.context.settings.current.VLoLimit[0], 1.98f);
        auto *fan = Find<QSpinBox>(p.w(), "updFLoLimit_0");  // 93 steps of 32 rpm
        fan->setFocus();
        QTest::keyClick(fan, Qt::Key_PageUp);
        QTest::keyClick(fan, Qt::Key_Left);
        QCOMPARE(fan->value(), 102);
        QCOMPARE(p.context.settings.current.FanLoLimit[0], 102 * 32.0f);

        QTest::keyClick(p.panel.get(), Qt::Key_T, Qt::ControlModifier);
        QWidget *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmTempUnit" && w->isVisible()) dialog = w;
        QVERIFY(dialog);
        dialog->close();
        QVERIFY(QTest::qWaitForWindowActive(p.panel.get()));
        QTest::keyClick(p.panel.get(), Qt::Key_S, Qt::AltModifier);
        auto *setting = p.panel->findChild<QMenu *>("mFile");
        QTRY_VERIFY(setting->isVisible());
        QTest::keyClick(setting, Qt::Key_Escape);
        QTRY_VERIFY(!setting->isVisible());
    }

    // The limit band shows on every slider, the 40-pixel ones included,
    // beside the marker of the reading: every column inside the band has
    // pixels of the band's colour.
    void limitBandVisibleOnEverySlider() {
        Program p;
        p.panel->SampleNow();
        QStringList sliders{"SldVoltage_0", "SldVoltage_1", "sldTemperature_0", "sldTemperature_1"};
        for (int i = 0; i < 5; ++i) sliders << QString("SldMVoltage_%1").arg(i);
        for (const QString &name : sliders) {
            auto *slider = Find<BandSlider>(p.w(), name);
            QCOMPARE(slider->width(), 40);
            const QImage image = slider->grab().toImage();
            const QColor band = slider->palette().color(QPalette::Active, QPalette::Highlight);
            const QColor ink = slider->palette().color(QPalette::Active, QPalette::WindowText);
            const auto column = [&](qint64 value) {
                return static_cast<int>((value - slider->minimum()) * (image.width() - 1) /
                                        (slider->maximum() - slider->minimum()));
            };
            const int from = column(slider->selectionStart()) + 2;
            const int to = column(slider->selectionEnd()) - 2;
            QVERIFY2(to >= from, qPrintable(name));
            for (int x = from; x <= to; ++x) {
                int pixels = 0;
                for (int y = 0; y < image.height(); ++y) pixels += image.pixelColor(x, y) == band;
                QVERIFY2(pixels >= 2, qPrintable(QString("%1: no band in column %2").arg(name).arg(x)));
            }
            int marker = 0;
            for (int x = column(slider->value()) - 2; x <= column(slider->value()) + 2; ++x)
                for (int y = 0; y < image.height() / 2; ++y) marker += image.pixelColor(x, y) == ink;
            QVERIFY2(marker >= 4, qPrintable(name + ": no marker at the reading"));
        }
    }

    void numbersInTheUsersLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Program p;
        p.panel->SampleNow();
        QCOMPARE(Text(p.w(), "lblVStatus_0"), QString("2,00"));
        QCOMPARE(Text(p.w(), "lblTStatus_0"), QString("42,0"));
        QCOMPARE(Text(p.w(), "lblVLoLimit_0"), QString("1,90"));
        QLocale::setDefault(QLocale::c());
    }
};

QTEST_MAIN(PanelTest)
#include "panel_test.moc"
