// The Sensors window of a machine with 100 sensors (ten chips of ten),
// over a scripted source, on the offscreen platform: every sensor is a
// line; the filter, the sort, a hide and a show by keyboard keep the
// tree right and the line selected; the window fits its columns; a day of
// history for all of them is allocated once, its size as stated, and the
// program stays within 60 MiB resident while its window is hidden.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTreeView>
#include <QtTest>

#include "core/sensor_history.h"
#include "panel_fixture.h"
#include "scripted_library.h"
#include "scripted_sensors.h"
#include "ui/sensor_hub.h"
#include "ui/sensor_monitor.h"
#include "ui/sensors_model.h"
#include "ui/sensors_window.h"

using namespace paneltest;
using corvmon::ui::SensorMonitor;
using corvmon::ui::SensorsModel;

namespace {

// Resident memory of this process, in KiB (the check is left out under
// AddressSanitizer, whose shadow memory is resident too).
[[maybe_unused]] long ResidentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The sensor lines the view shows now, group by group.
int ShownLines(QAbstractItemModel *model) {
    int n = 0;
    for (int g = 0; g < model->rowCount(); ++g) n += model->rowCount(model->index(g, 0));
    return n;
}

}  // namespace

class SensorsWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir config_;

private slots:
    void hundredSensors() {
        ProgramDir dir;
        ScriptedLibrary library;
        corvmon::ProgramContext program(library, dir.dir());
        QVERIFY(corvmon::InitTables(program));
        program.configHome = config_.path().toStdString();
        auto source = std::make_unique<ScriptedSensors>();
        for (int c = 0; c < 10; ++c) {
            std::vector<std::pair<std::string, double>> sensors;
            for (int k = 1; k <= 4; ++k) sensors.push_back({"temp" + std::to_string(k), 30.0 + c + k * 3.5});
            for (int k = 1; k <= 3; ++k) sensors.push_back({"fan" + std::to_string(k), 900.0 + 100 * ((c * 7 + k * 3) % 10)});
            for (int k = 0; k < 3; ++k) sensors.push_back({"in" + std::to_string(k), 1.0 + k * 2.3 + c * 0.01});
            source->AddChip("platform_chip" + std::to_string(c), c % 2 ? "nct6798" : "it8686", sensors);
        }
        ScriptedSensors *script = source.get();
        SensorMonitor monitor(program, std::move(source), corvmon::ui::Monpanel::TrayMode::NoTray);
        monitor.SetEndProgram([] {});
        monitor.Start();
        auto &w = monitor.window();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.model().Lines(), 100);
        QCOMPARE(ShownLines(w.proxy()), 100);
        // The window holds every column: no line needs the sideways scroll.
        QVERIFY2(w.tree()->header()->length() <= w.tree()->viewport()->width(),
                 qPrintable(QString("%1 > %2").arg(w.tree()->header()->length()).arg(w.tree()->viewport()->width())));

        // The filter: one chip's key.
        w.SetFilter("platform_chip7/");
        QCOMPARE(ShownLines(w.proxy()), 10);
        w.SetFilter("fan2");
        QCOMPARE(ShownLines(w.proxy()), 10);
        w.SetFilter("");

        // Sorted by value, highest first: each group's lines in order, the
        // groups where they were.
        w.tree()->sortByColumn(SensorsModel::kValue, Qt::DescendingOrder);
        for (int g = 0; g < w.proxy()->rowCount(); ++g) {
            const QModelIndex group = w.proxy()->index(g, 0);
            QCOMPARE(group.data(SensorsModel::GroupRole).toString(), QString("platform_chip%1").arg(g));
            for (int r = 1; r < w.proxy()->rowCount(group); ++r)
                QVERIFY(w.proxy()->index(r - 1, 0, group).siblingAtColumn(SensorsModel::kValue).data(SensorsModel::SortRole).toDouble() >=
                        w.proxy()->index(r, 0, group).siblingAtColumn(SensorsModel::kValue).data(SensorsModel::SortRole).toDouble());
        }

        // Hide and show by keyboard: the line moves and stays selected.
        QApplication::setActiveWindow(&w);
        w.SelectSensor("platform_chip3/fan2");
        QTest::keyClick(w.tree(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(w.model().IndexOf("platform_chip3/fan2").parent().data().toString(), QString("Hidden"));
        QCOMPARE(w.CurrentKey(), std::string("platform_chip3/fan2"));
        QCOMPARE(w.model().Lines(), 100);
        QTest::keyClick(w.tree(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(w.model().IndexOf("platform_chip3/fan2").parent().data(SensorsModel::GroupRole).toString(),
                 QString("platform_chip3"));
        QCOMPARE(w.model().rowCount(), 10);  // the Hidden group is gone again

        // A chip that vanishes: its lines say "gone", in their place.
        script->next.chips.pop_back();
        std::erase_if(script->next.sensors, [](const corvane::sensors::SensorSample &s) { return s.chip == 9; });
        monitor.hub().ReadNow();
        QCOMPARE(w.model().Lines(), 100);
        QCOMPARE(w.model().IndexOf("platform_chip9/temp1", SensorsModel::kState).data().toString(), QString("gone"));

        // The history: a ring for every sensor shown, made once.
        const corvmon::SensorHistory &history = monitor.hub().history();
        QCOMPARE(history.Rings(), std::size_t{100});
        QCOMPARE(history.MemoryBytes(),
                 100 * corvmon::SensorHistory::BytesPerSensor(corvmon::SensorHistory::kDayOfTicks) +
                     corvmon::SensorHistory::kDayOfTicks * sizeof(std::int32_t));
        w.hide();
        for (int k = 0; k < 30; ++k) monitor.hub().ReadNow();
#if !defined(__SANITIZE_ADDRESS__)
        const long resident = ResidentKiB();
        qInfo("resident with 100 sensors, a day of history allocated, window hidden: %ld KiB", resident);
        QVERIFY2(resident > 0 && resident <= 60 * 1024, qPrintable(QString::number(resident)));
#endif
    }
};

QTEST_MAIN(SensorsWindowTest)
#include "sensors_window_test.moc"
