// The shutdown rule on the kernel source, through the core: the W83782D
// fixture tree in a private mount namespace, the real chip module and
// driver image behind the interface library whose power control is a
// recorder, and the panel model with the alert rules on a test clock, fed
// by CollectTick with the driver image's word on each tick
// (ImageSourceCheck). A row picked for the shutdown whose kernel value is
// below 0 degrees, or one no sensor can show (NaN, a negative speed, an
// absurd voltage), never powers the machine off; a processor that is
// really too hot still does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/alert_rules.h"
#include "core/panel_sampling.h"
#include "core/sensor_library.h"
#include "fixture_sysfs.h"
#include "../core/model_panel.h"
#include "../core/test_clock.h"
#include "ui/image_source_check.h"

using namespace corvmon;

namespace {

const std::string kDevice = "/sys/devices/platform/w83781d.656/";

std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rules' power-off goes where the program's goes: the library's
// DRV_ShutdownSystem, here behind the recording power control.
class PowerOffSink final : public AlertSink {
public:
    explicit PowerOffSink(SensorLibrary &library) : library_(library) {}
    void AlertRaised(const AlertEvent &) override {}
    void AlertCleared(const AlertEvent &) override {}
    void CountdownStarted(std::uint64_t, const std::string &) override {}
    void CountdownEnded() override {}
    void PowerOffDue() override { library_.ShutdownSystem(); }

private:
    SensorLibrary &library_;
};

constexpr int kCpu1Voltage = 0;
constexpr int kCpu1Temperature = kVoltageRows;
constexpr int kCpu1Fan = kVoltageRows + kTemperatureRows;

}  // namespace

class KernelShutdownTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qunsetenv("CORVANE_BOARD");  // no profile: the image reads the family chip
        QVERIFY(libraryDir_.isValid());
        for (const char *file : {RECORDING_SENSGATE, CHIPMOD_LIB, GENPORT_IMAGE})
            QVERIFY2(QFile::copy(file, libraryDir_.path() + "/" + QFileInfo(file).fileName()), file);
        library_ = std::make_unique<DynamicSensorLibrary>(libraryDir_.path().toStdString() + "/libsensgate.so");
        QCOMPARE(library_->OpenDevFile(), 1);
        void *handle = dlopen(QFile::encodeName(libraryDir_.path() + "/libsensgate.so").constData(),
                              RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(handle != nullptr);
        requests_ = reinterpret_cast<int (*)()>(dlsym(handle, "CorvaneTestPowerOffRequests"));
        dlclose(handle);
        QVERIFY(requests_ != nullptr);
        check_ = std::make_unique<ui::ImageSourceCheck>(libraryDir_.path().toStdString(), nullptr);
    }

    void cleanupTestCase() {
        check_.reset();
        if (library_) library_->CloseDevFile();
    }

    void lastingWarningsOfKernelValues_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("shown");  // the row's status text
        QTest::addColumn<bool>("powerOff");
        QTest::newRow("CPU at -1 C") << "temp2_input" << "-1000" << kCpu1Temperature << "-1.0" << false;
        QTest::newRow("CPU at -128 C") << "temp2_input" << "-128000" << kCpu1Temperature << "-128.0" << false;
        QTest::newRow("CPU temperature NaN") << "temp2_input" << "nan" << kCpu1Temperature << "Err" << false;
        QTest::newRow("CPU fan at -500 rpm") << "fan1_input" << "-500" << kCpu1Fan << "Err" << false;
        QTest::newRow("CPU fan NaN") << "fan1_input" << "nan" << kCpu1Fan << "Err" << false;
        QTest::newRow("CPU core at 1e308 V") << "in0_input" << "1e308" << kCpu1Voltage << "Err" << false;
        // The rule itself: a processor really too hot is powered off for.
        QTest::newRow("CPU at 100 C") << "temp2_input" << "100000" << kCpu1Temperature << "100.0" << true;
    }

    void lastingWarningsOfKernelValues() {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(QString, shown);
        QFETCH(bool, powerOff);

        const std::string file = kDevice + attribute.toStdString();
        const std::string kept = ReadText(file);
        kerneltest::WriteAttribute(file, text.toStdString());
        // The image reads the kernel again once its last reading is 900 ms old.
        QThread::msleep(1000);
        TickReadings readings = CollectTick(*library_, {false, false}, check_.get());
        kerneltest::WriteAttribute(file, kept);

        paneltest::ModelPanel p;
        paneltest::TestClock clock;
        PowerOffSink sink(*library_);
        AlertRules rules(p.model, p.settings, clock, sink);
        AlertPreferences preferences;
        preferences.shutdown = true;
        preferences.shutdownRows = {row};
        rules.SetPreferences(preferences);
        p.model.AddObserver(&rules);

        const int before = requests_();
        // Those readings, once a second for ten minutes of the rules' clock.
        for (int second = 0; second <= 600; ++second) {
            clock.At(second);
            p.Process(readings);
            rules.Update();
        }
        QCOMPARE(requests_() - before, powerOff ? 1 : 0);
        QCOMPARE(QString::fromStdString(p.model.Rows()[static_cast<std::size_t>(row)].statusText), shown);
    }

private:
    QTemporaryDir libraryDir_;
    std::unique_ptr<DynamicSensorLibrary> library_;
    std::unique_ptr<ui::ImageSourceCheck> check_;
    int (*requests_)() = nullptr;
};

int main(int argc, char **argv) {
    // Before any thread starts: the mount namespace is the process's own.
    const std::string problem = kerneltest::EnterFixtureSysfs();
    if (!problem.empty()) {
        std::fprintf(stderr, "kernel shutdown test skipped: %s\n", problem.c_str());
        return 77;
    }
    kerneltest::InstallTree("w83782d");
    KernelShutdownTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kernel_shutdown_test.moc"
