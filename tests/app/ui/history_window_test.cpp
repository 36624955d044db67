// The History window over the simulated board with jittering readings
// (the real libsensgate.so, libchipmod.so and GenPort.sys), a processor fan
// below its limit and the second socket empty: the series, limits and
// warning shading it draws, the range switch, the table and its reset, the
// double-click on a status box, the unit the panel uses, and both exports
// read back. Then the CSV log as the window applies its options, and the
// log's page of the Preferences window with its stored keys.
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <set>
#include <QDateTimeAxis>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QSettings>
#include <QTabWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <cmath>

#include "core/evaluation.h"
#include "core/history_sample.h"
#include "core/panel_rules.h"
#include "board_program.h"
#include "ui/history_window.h"
#include "core/log_preferences.h"
#include "ui/log_page.h"

using corvmon::ColumnKind;
using corvmon::kReadingColumns;
using corvmon::ui::HistoryWindow;
using corvmon::ui::Monpanel;
using namespace paneltest;

namespace {

constexpr int kCpu2VCore = 1;
constexpr int kRail33 = 2;
constexpr int kRail12 = 4;
constexpr int kCpu1Temperature = 7;
constexpr int kCpu1Fan = 9;

template <typename T = QAbstractSeries>
T *Series(QChart *chart, const QString &name) {
    for (QAbstractSeries *s : chart->series())
        if (s->name() == name) return qobject_cast<T *>(s);
    return nullptr;
}

// The points of every line of a row (one per unbroken segment).
int LinePoints(QChart *chart, const QString &name) {
    int n = 0;
    for (QAbstractSeries *s : chart->series())
        if (s->name() == name)
            if (auto *line = qobject_cast<QLineSeries *>(s)) n += line->count();
    return n;
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    std::unique_ptr<corvmon::DynamicSensorLibrary> library_;

    using Program = BoardProgram;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString profile = dir_.filePath("board.profile");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jitter = on\nfan.cpu = 2700\ncpu1.vcore = 0\n");
        file.close();
        qputenv("CORVANE_BOARD", profile.toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toLocal8Bit());
        library_ = std::make_unique<corvmon::DynamicSensorLibrary>(SENSGATE_LIB);
        OpenAndIdentify(*library_);
    }

    void cleanupTestCase() {
        if (library_) library_->CloseDevFile();
    }

    void plotsTableRangesAndExports() {
        Program p(*library_);
        constexpr int kTicks = 4;
        for (int t = 0; t < kTicks; ++t) p.panel.SampleNow();
        QCOMPARE(p.panel.history().Size(), std::size_t{kTicks});

        // From the menu: every row. The items' texts as the menus show them.
        QCOMPARE(p.panel.findChild<QAction *>("mHistory")->text(), QString("&History…"));
        QCOMPARE(p.panel.findChild<QAction *>("IconMenuHistory")->text(), QString("&History…"));
        p.panel.findChild<QAction *>("mHistory")->trigger();
        HistoryWindow *w = p.panel.historyWindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(int(w->Chosen().size()), corvmon::kReadingColumnCount);
        // The 3.3 V rail on an axis of its own band.
        QChart *volts = w->ChartOfColumn(kRail33);
        QChart *fans = w->Chart(ColumnKind::Fan);

        // A line per row through every tick, at the readings (which jitter).
        const auto &history = p.panel.history();
        QCOMPARE(LinePoints(volts, "+3.3V"), kTicks);
        const QList<QPointF> rail = Series<QLineSeries>(volts, "+3.3V")->points();
        for (int t = 0; t < kTicks; ++t) {
            QCOMPARE(rail[t].x(), double(history.Time(std::size_t(t))));
            QCOMPARE(rail[t].y(), double(history.Value(kRail33, std::size_t(t))));
            QVERIFY2(rail[t].y() > 3.2 && rail[t].y() < 3.4, qPrintable(QString::number(rail[t].y())));
        }
        bool moved = false;
        for (int c = 0; c < corvmon::kReadingColumnCount; ++c)
            for (std::size_t t = 1; t < kTicks; ++t)
                moved = moved || (!corvmon::IsGap(history.Value(c, 0)) && history.Value(c, t) != history.Value(c, 0));
        QVERIFY2(moved, "the readings jitter");
        // The empty socket and its fan: no line at all.
        QCOMPARE(LinePoints(w->ChartOfColumn(kCpu2VCore), "CPU2 VCore"), 0);
        QCOMPARE(LinePoints(fans, "CPU2 Fan"), 0);

        // The limits as horizontal lines over the range shown.
        const auto [from, to] = w->ShownSpan();
        auto *low = Series<QLineSeries>(volts, "+3.3V low limit");
        auto *high = Series<QLineSeries>(volts, "+3.3V high limit");
        QVERIFY(low && high);
        QCOMPARE(low->points(), QList<QPointF>({QPointF(double(from), 3.14), QPointF(double(to), 3.14)}));
        QCOMPARE(high->at(1).y(), 3.47);
        QCOMPARE(Series<QLineSeries>(fans, "CPU1 Fan low limit")->at(0).y(), 2976.0);
        QCOMPARE(Series<QLineSeries>(w->Chart(ColumnKind::Temperature), "CPU1 Temperature high limit")->count(), 2);

        // The fan below its limit: its warning period shaded, from the
        // first tick to the last; the healthy rail has none.
        auto *shade = Series<QAreaSeries>(fans, "CPU1 Fan warnings");
        QVERIFY(shade);
        QCOMPARE(shade->upperSeries()->count(), 4);
        QCOMPARE(shade->upperSeries()->at(0).x(), double(history.Time(0)));
        QCOMPARE(shade->upperSeries()->at(3).x(), double(history.Time(kTicks - 1)));
        QCOMPARE(Series<QAreaSeries>(volts, "+3.3V warnings")->upperSeries()->count(), 0);

        // The table: the latest reading, minimum, maximum, mean; a gap shows
        // what the row shows.
        auto *table = w->findChild<QTableWidget *>("HistoryTable");
        const std::size_t last = history.Size() - 1;
        const std::string &point = p.panel.panelModel().DecimalPoint();
        QCOMPARE(table->item(kRail33, 1)->text(),
                 QString::fromStdString(corvmon::FormatFixed(history.Value(kRail33, last), 2, point)));
        QCOMPARE(table->item(kRail33, 2)->text(),
                 QString::fromStdString(corvmon::FormatFixed(history.Stats(kRail33).min, 2, point)));
        QCOMPARE(table->item(kCpu2VCore, 1)->text(), QString("N/A"));
        QCOMPARE(table->item(kCpu2VCore, 2)->text(), QString());
        QCOMPARE(table->item(kCpu1Fan, 5)->text(), QString("rpm"));
        QTest::mouseClick(w->findChild<QPushButton *>("ResetStatistics"), Qt::LeftButton);
        QVERIFY(history.Stats(kRail33).Empty());
        QCOMPARE(table->item(kRail33, 2)->text(), QString());
        QCOMPARE(table->item(kRail33, 1)->text().isEmpty(), false);

        // Exports of the range shown: the CSV reads back to the history's
        // values at the columns' resolution, the picture is the charts.
        const QString csv = dir_.filePath("export.csv");
        const QString png = dir_.filePath("export.png");
        QString error;
        QVERIFY2(w->ExportCsv(csv, &error), qPrintable(error));
        QVERIFY2(w->ExportPng(png, &error), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0) + "\n", QString::fromStdString(corvmon::CsvHeader(corvmon::TemperatureUnit::Celsius)));
        QCOMPARE(lines.size(), 1 + kTicks);
        for (int t = 0; t < kTicks; ++t) {
            const QStringList fields = lines[t + 1].split(',');
            QCOMPARE(fields.size(), 1 + corvmon::kReadingColumnCount);
            QVERIFY(QDateTime::fromString(fields[0], Qt::ISODate).isValid());
            QCOMPARE(QDateTime::fromString(fields[0], Qt::ISODate).toSecsSinceEpoch(), history.Time(t) / 1000);
            for (int c = 0; c < corvmon::kReadingColumnCount; ++c) {
                const float stored = history.Value(c, std::size_t(t));
                const QString &field = fields[c + 1];
                if (corvmon::IsGap(stored)) {
                    QVERIFY2(field.isEmpty(), kReadingColumns[c].name);
                    continue;
                }
                bool ok = false;
                const double read = field.toDouble(&ok);
                QVERIFY2(ok, qPrintable(field));
                QVERIFY2(std::fabs(read - stored) <= 0.5 * std::pow(10.0, -kReadingColumns[c].decimals) + 1e-9,
                         qPrintable(QString("%1: %2 for %3").arg(kReadingColumns[c].name, field).arg(stored)));
            }
        }
        const QImage picture(png);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), w->findChild<QWidget *>("HistoryCharts")->size() * w->devicePixelRatio());

        // The range switch: each button sets its span on the time axis,
        // every tick still drawn; the day range stays for what follows.
        const struct {
            const char *button;
            HistoryWindow::Range range;
            qint64 seconds;
        } ranges[] = {
            {"Range1Hour", HistoryWindow::Range::Hour, 3600},
            {"Range5Min", HistoryWindow::Range::FiveMinutes, 300},
            {"Range24Hours", HistoryWindow::Range::Day, 24 * 3600},
        };
        auto *axis = qobject_cast<QDateTimeAxis *>(volts->axes(Qt::Horizontal).value(0));
        for (const auto &r : ranges) {
            QTest::mouseClick(w->findChild<QPushButton *>(r.button), Qt::LeftButton);
            QCOMPARE(w->ShownRange(), r.range);
            QCOMPARE(axis->min().msecsTo(axis->max()), r.seconds * 1000);
            QCOMPARE(LinePoints(volts, "+3.3V"), kTicks);
        }
        QCOMPARE(axis->format(), QString("HH:mm"));

        // Live while open: the next tick is drawn at once.
        p.panel.SampleNow();
        QCOMPARE(LinePoints(volts, "+3.3V"), kTicks + 1);

        // The panel's unit: Fahrenheit on the axis, in the table and the lines.
        QVERIFY(corvmon::ApplyUnitChoice(p.context.settings, false));
        p.panel.panelModel().RebuildTemperatureRows();
        w->Refresh();
        QChart *degrees = w->Chart(ColumnKind::Temperature);
        QCOMPARE(qobject_cast<QValueAxis *>(degrees->axes(Qt::Vertical).value(0))->titleText(), QString("°F"));
        QCOMPARE(table->item(kCpu1Temperature, 5)->text(), QString("°F"));
        const float celsius = history.Value(kCpu1Temperature, history.Size() - 1);
        QCOMPARE(Series<QLineSeries>(degrees, "CPU1 Temperature")->points().last().y(), celsius * 9.0 / 5.0 + 32.0);

        // A double-click on a status box opens the history on that row alone.
        p.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        QTest::mouseDClick(Find<QLabel>(&p.panel, "lblMVStatus_2"), Qt::LeftButton);
        QCOMPARE(p.panel.historyWindow(), w);
        QCOMPARE(w->Chosen(), std::vector<int>{kRail12});
        QVERIFY(!w->findChild<QChartView *>("TemperatureChart")->isVisibleTo(w));
        QVERIFY(w->findChild<QChartView *>("VoltageChart12V")->isVisibleTo(w));
        QVERIFY(!w->findChild<QChartView *>("VoltageChart3V")->isVisibleTo(w));
        QCOMPARE(LinePoints(volts, "+3.3V"), 0);

        // Closed, it is gone: nothing of it runs at the next tick; opened
        // again from the tray menu it shows the rows it showed last.
        w->close();
        QTRY_VERIFY(p.panel.historyWindow() == nullptr);
        p.panel.SampleNow();
        p.panel.findChild<QAction *>("IconMenuHistory")->trigger();
        QCOMPARE(p.panel.historyWindow()->Chosen(), std::vector<int>{kRail12});
    }

    // The seven voltages on axes of their bands: each axis spans a few
    // volts at most, not one axis from -13 V to +13 V; the window fits a
    // 1366 x 768 laptop at a larger font too, and Esc and Ctrl+W close it.
    void voltagesOnAxesOfTheirOwnAndTheWindowFits() {
        Program p(*library_);
        for (int t = 0; t < 3; ++t) p.panel.SampleNow();
        p.panel.ShowHistory();
        HistoryWindow *w = p.panel.historyWindow();
        QVERIFY(w);
        std::set<QChart *> charts;
        for (int c = 0; c < corvmon::kReadingColumnCount; ++c) {
            if (corvmon::kReadingColumns[std::size_t(c)].kind != ColumnKind::Voltage) continue;
            QChart *chart = w->ChartOfColumn(c);
            charts.insert(chart);
            auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
            if (c == kCpu2VCore) continue;  // the empty socket
            QVERIFY2(axis->max() - axis->min() <= 3.0,
                     qPrintable(QString("%1: %2 to %3").arg(corvmon::kReadingColumns[std::size_t(c)].name).arg(axis->min()).arg(axis->max())));
        }
        QVERIFY(charts.size() >= 4);
        QVERIFY(w->ChartOfColumn(kRail33) != w->ChartOfColumn(kRail12));
        QVERIFY2(w->minimumSizeHint().height() <= 700, qPrintable(QString::number(w->minimumSizeHint().height())));
        QVERIFY(w->height() <= 700);
        w->close();
        QTRY_VERIFY(!p.panel.historyWindow());

        // A larger font: 14 points instead of the desktop's.
        const QFont before = QApplication::font();
        QFont larger = before;
        larger.setPointSizeF(14);
        QApplication::setFont(larger);
        p.panel.ShowHistory();
        w = p.panel.historyWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY2(w->minimumSizeHint().height() <= 700, qPrintable(QString::number(w->minimumSizeHint().height())));
        QVERIFY2(w->frameGeometry().height() <= 768 - 32, qPrintable(QString::number(w->frameGeometry().height())));
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!p.panel.historyWindow());
        p.panel.ShowHistory();
        QVERIFY(QTest::qWaitForWindowExposed(p.panel.historyWindow()));
        QTest::keyClick(p.panel.historyWindow(), Qt::Key_Escape);
        QTRY_VERIFY(!p.panel.historyWindow());
        QApplication::setFont(before);
    }

    // Options applied to the window: every tick is a line in the day's
    // file in the default directory, made for the purpose; off closes it.
    void logFollowsItsOptions() {
        Program p(*library_);
        QVERIFY(!p.panel.csvLog());
        p.panel.ApplyLogOptions(corvmon::LogOptions{true, "", 30});
        QVERIFY(p.panel.csvLog());
        p.panel.SampleNow();
        p.panel.SampleNow();
        const QString path = QString::fromStdString(p.panel.csvLog()->FilePath());
        QVERIFY2(path.startsWith(dir_.filePath("data/corvane/log/corvmon-")), qPrintable(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[1].contains(",,"));  // the empty socket
        p.panel.ApplyLogOptions(corvmon::LogOptions{});
        QVERIFY(!p.panel.csvLog());

        // A directory the user chose that is gone: told in the status bar,
        // and the program samples on.
        const QString gone = dir_.filePath("gone");
        p.panel.ApplyLogOptions(corvmon::LogOptions{true, gone.toStdString(), 30});
        p.panel.SampleNow();
        QCOMPARE(p.panel.statusBar()->currentMessage(),
                 "The CSV log cannot be written: the directory " + gone + " does not exist");
        p.panel.statusBar()->clearMessage();
        p.panel.SampleNow();
        QCOMPARE(p.panel.statusBar()->currentMessage(), QString());
    }

    // The page round-trips the options and refuses a relative directory;
    // the stored keys read back, with defaults for what is missing or out
    // of range; accepted in the Preferences window, the options are in the
    // user's file and in force.
    void logPageAndKeys() {
        const QString defaultDirectory = dir_.filePath("data/corvane/log");
        corvmon::ui::LogPage page(defaultDirectory);
        QCOMPARE(page.Options(), corvmon::LogOptions{});
        QVERIFY(!page.findChild<QLineEdit *>("LogDirectory")->isEnabled());
        const corvmon::LogOptions chosen{true, "/media/stick/log", 7};
        page.SetOptions(chosen);
        QVERIFY(page.findChild<QSpinBox *>("LogKeepDays")->isEnabled());
        QCOMPARE(page.Options(), chosen);
        QCOMPARE(page.Problem(), QString());
        page.findChild<QLineEdit *>("LogDirectory")->setText(defaultDirectory + "/");
        QCOMPARE(page.Options().directory, std::string());
        page.findChild<QLineEdit *>("LogDirectory")->setText("log");
        QCOMPARE(page.Problem(), QString("The log directory must be a full path, starting with \"/\": log"));

        corvmon::PreferenceValues values;
        corvmon::WriteLogOptions(chosen, values);
        QCOMPARE(corvmon::ReadLogOptions(values), chosen);
        QCOMPARE(corvmon::ReadLogOptions(corvmon::PreferenceValues{}), corvmon::LogOptions{});
        values.Set("log/keepDays", "lots");
        QCOMPARE(corvmon::ReadLogOptions(values).keepDays, 30);
        values.Set("log/keepDays", "0");
        QCOMPARE(corvmon::ReadLogOptions(values).keepDays, 1);

        Program p(*library_);
        p.context.configHome = dir_.filePath("config").toStdString();
        p.panel.ShowPreferences();
        QWidget *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmPreferences") dialog = w;
        QVERIFY(dialog);
        auto *tabs = dialog->findChild<QTabWidget *>("PreferencePages");
        QCOMPARE(tabs->tabText(tabs->count() - 1), QString("Log"));
        tabs->setCurrentIndex(tabs->count() - 1);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->findChild<QCheckBox *>("LogEnabled")->setChecked(true);
        dialog->findChild<QSpinBox *>("LogKeepDays")->setValue(7);
        QVERIFY(dialog->grab().save(CORVMON_SHOT_DIR "/corvmon-log-options.png"));
        QPointer<QWidget> guard(dialog);
        dialog->findChild<QPushButton *>("cmdOk")->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(p.panel.logOptions(), (corvmon::LogOptions{true, "", 7}));
        QVERIFY(p.panel.csvLog());
        QSettings written(dir_.filePath("config/corvane/corvmon.conf"), QSettings::IniFormat);
        QCOMPARE(written.value("log/enabled").toString(), QString("true"));
        QCOMPARE(written.value("log/keepDays").toString(), QString("7"));
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
