// Start-up: every failure message to the character, a normal start that
// reaches the window step, the query procedures, CloseDevice and the
// single-instance lock. First with a recording stand-in for the library,
// then with the real libsensgate.so over stand-in chip modules and the
// simulated board, then with the corvmon program itself.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <sstream>

#include "startup.h"

using corvmon::StartupOutcome;

namespace {

// Records the message boxes and the window step.
class RecordingHost : public corvmon::StartupHost {
public:
    QStringList messages;
    int windowLoads = 0;
    std::string titleAtWindowStep;
    void ShowMessage(const std::string &text) override { messages << QString::fromStdString(text); }
    void LoadMainWindow(corvmon::ProgramContext &program) override {
        ++windowLoads;
        titleAtWindowStep = program.settings.ProductTitle;
    }
};

// Records every library call and answers what the test chose.
class RecordingLibrary : public corvmon::SensorLibrary {
public:
    QStringList log;
    std::int32_t openResult = 1, initialResult = 1, pendingCode = 0;
    std::string busNameSeen;

    std::int32_t OpenDevFile() override {
        log << "DRV_OpenDevFile";
        return openResult;
    }
    std::int32_t InitialB(HardwareInfoB *info) override {
        log << "DRVB_Initial";
        busNameSeen = info->BusName;
        return initialResult;
    }
    std::int32_t GetErrorCode() override {
        log << "DRV_GetErrorCode";
        const std::int32_t code = pendingCode;
        pendingCode = 0;
        return code;
    }
    float QueryVoltage(std::int32_t mask) override {
        log << QString("DRV_QueryVoltage(%1)").arg(mask);
        return static_cast<float>(mask) / 1000.0f;
    }
    std::int32_t QueryTemperature(std::int32_t mask, float *c, float *f) override {
        log << QString("DRV_QueryTemperature(%1)").arg(mask);
        *c = static_cast<float>(mask);
        *f = static_cast<float>(mask) + 0.5f;
        return 1;
    }
    std::int32_t QueryFanSpeed(std::int32_t mask) override {
        log << QString("DRV_QueryFanSpeed(%1)").arg(mask);
        return mask * 100;
    }
    std::int32_t CloseDevFile() override {
        log << "DRV_CloseDevFile";
        return 1;
    }
    std::int32_t ViewHTMLFile(const char *, const char *) override { return 1; }
};

const QString kOpen = "Open device module fail!\r\n";
const QString kInit = "Initialize device module fail!\r\n";
const QString kChip = " Chip:No Matched Chip";
const QString kErr1 =
    "Error! There is no H/W monitoring IC or the H/W monitoring IC is not supported.";
const QString kErr2 = "Error! Get hardware information fail.";
const QString kErr3 = "Error! Load device module fail.";
const QString kErr4 = "Error! Get the pointer of the device module function fail.";
const QString kErr5 = "Error! Open NT kernel driver fail.";
const QString kErr6 = "Error! Get the vendor id of the host bus fail.";

bool Copy(const QString &from, const QString &to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A runtime directory of the user's own (Qt wants 0700).
QString PrivateDir(const QTemporaryDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

struct Run {
    StartupOutcome outcome;
    std::string errorText;
};

Run Start(corvmon::ProgramContext &program, RecordingHost &host, const QString &lockDir) {
    corvmon::SingleInstanceLock lock(lockDir.toStdString());
    std::ostringstream err;
    corvmon::StartupOptions options;
    options.errorStream = &err;
    const StartupOutcome outcome = corvmon::RunStartup(program, host, lock, options);
    return {outcome, err.str()};
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void failureMessages_data() {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<int>("initialResult");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        const QStringList openCalls{"DRV_OpenDevFile", "DRV_GetErrorCode"};
        const QStringList initCalls{"DRV_OpenDevFile", "DRVB_Initial", "DRV_GetErrorCode"};
        QTest::newRow("open, code 3") << 0 << 1 << 3 << kOpen + kErr3 << openCalls;
        QTest::newRow("open, code 4") << 0 << 1 << 4 << kOpen + kErr4 << openCalls;
        QTest::newRow("open, code 5") << 0 << 1 << 5 << kOpen + kErr5 << openCalls;
        QTest::newRow("open, code 0") << 0 << 1 << 0 << kOpen << openCalls;
        QTest::newRow("open, code 7") << 0 << 1 << 7 << kOpen << openCalls;
        QTest::newRow("open, code -1") << 0 << 1 << -1 << kOpen << openCalls;
        QTest::newRow("initial, code 6") << 1 << 0 << 6 << kInit + kErr6 + kChip << initCalls;
        QTest::newRow("initial, code 1") << 1 << 0 << 1 << kInit + kErr1 + kChip << initCalls;
        QTest::newRow("initial, code 2") << 1 << 0 << 2 << kInit + kErr2 + kChip << initCalls;
        QTest::newRow("initial, code 0") << 1 << 0 << 0 << kInit + kChip << initCalls;
    }
    void failureMessages() {
        QFETCH(int, openResult);
        QFETCH(int, initialResult);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        QTemporaryDir dir;
        RecordingLibrary lib;
        lib.openResult = openResult;
        lib.initialResult = initialResult;
        lib.pendingCode = code;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        const Run run = Start(program, host, dir.path());

        QCOMPARE(host.messages, QStringList{message});
        QCOMPARE(run.outcome.kind, StartupOutcome::Failed);
        QVERIFY(run.outcome.status != 0);
        QCOMPARE(host.windowLoads, 0);
        QCOMPARE(lib.log, calls);  // the connection is not closed on either path
        QCOMPARE(QString::fromStdString(run.errorText), QString(message).replace("\r\n", "\n") + "\n");
        if (openResult != 0) QCOMPARE(lib.busNameSeen, std::string("No Matched Chip"));
    }

    void normalStartReachesTheWindowStep() {
        QTemporaryDir dir;
        QVERIFY(Copy(LIMTAB_DAT, dir.filePath("limtab.dat")));
        RecordingLibrary lib;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        program.warnings.ShowWarning(3);  // InitTables empties the list
        RecordingHost host;
        const Run run = Start(program, host, dir.path());
        QCOMPARE(run.outcome.kind, StartupOutcome::Run);
        QCOMPARE(host.windowLoads, 1);
        QCOMPARE(host.titleAtWindowStep, std::string("Corvane Hardware Monitor"));
        QVERIFY(host.messages.isEmpty());
        QVERIFY(run.errorText.empty());
        QCOMPARE(lib.log, (QStringList{"DRV_OpenDevFile", "DRVB_Initial"}));
        QCOMPARE(program.warnings.WarnCount(), std::int16_t{0});
        QCOMPARE(program.warnings.Items().size(), std::size_t{1});
    }

    void damagedSettingsStopStartUp() {
        QTemporaryDir dir;
        RecordingLibrary lib;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        Run run = Start(program, host, dir.path());
        const QString missing = "Settings file " + dir.filePath("limtab.dat") +
                                ": the file cannot be opened (No such file or directory).";
        QCOMPARE(host.messages, QStringList{missing});
        QCOMPARE(run.outcome.kind, StartupOutcome::Failed);
        QCOMPARE(host.windowLoads, 0);
        QCOMPARE(QString::fromStdString(run.errorText), missing + "\n");

        QFile file(dir.filePath("limtab.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Title]\r\nonly two lines\r\n");
        file.close();
        RecordingHost second;
        run = Start(program, second, dir.path());
        QCOMPARE(second.messages, QStringList{"Settings file " + dir.filePath("limtab.dat") +
                                              ", line 3: the file ends here, but it must have 66 lines."});
        QCOMPARE(second.windowLoads, 0);
    }

    void secondInstanceEndsSilently() {
        QTemporaryDir dir;
        corvmon::SingleInstanceLock first(dir.path().toStdString());
        QCOMPARE(first.Acquire(), corvmon::SingleInstanceLock::Result::Acquired);
        RecordingLibrary lib;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        const Run run = Start(program, host, dir.path());
        QCOMPARE(run.outcome.kind, StartupOutcome::SecondInstance);
        QCOMPARE(run.outcome.status, 0);
        QVERIFY(lib.log.isEmpty());
        QVERIFY(host.messages.isEmpty());
        QVERIFY(run.errorText.empty());
    }

    // The kernel drops the lock of a holder that dies, however it dies.
    void crashedHolderLeavesNoStuckLock() {
        QTemporaryDir dir;
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            corvmon::SingleInstanceLock lock(dir.path().toStdString());
            const char state = lock.Acquire() == corvmon::SingleInstanceLock::Result::Acquired ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            for (;;) ::pause();
        }
        char state = 0;
        QCOMPARE(::read(ready[0], &state, 1), ssize_t{1});
        QCOMPARE(state, 'y');
        {
            corvmon::SingleInstanceLock second(dir.path().toStdString());
            QCOMPARE(second.Acquire(), corvmon::SingleInstanceLock::Result::HeldElsewhere);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        corvmon::SingleInstanceLock after(dir.path().toStdString());
        QCOMPARE(after.Acquire(), corvmon::SingleInstanceLock::Result::Acquired);
    }

    void queries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mask");
        const int volt[] = {512, 1024, 4, 8, 16, 32, 2};
        for (int i = 0; i < 7; ++i) QTest::addRow("volt %d", i) << "volt" << i << volt[i];
        QTest::newRow("temp 0") << "temp" << 0 << 8;
        QTest::newRow("temp 1") << "temp" << 1 << 32;
        QTest::newRow("fan 0") << "fan" << 0 << 8;
        QTest::newRow("fan 1") << "fan" << 1 << 16;
    }
    // One library call each, with the channel's mask, the result unchanged.
    void queries() {
        QFETCH(QString, kind);
        QFETCH(int, index);
        QFETCH(int, mask);
        RecordingLibrary lib;
        const auto i = static_cast<std::int16_t>(index);
        if (kind == "volt") {
            QCOMPARE(corvmon::VoltQuery(lib, i), static_cast<float>(mask) / 1000.0f);
            QCOMPARE(lib.log, QStringList{QString("DRV_QueryVoltage(%1)").arg(mask)});
        } else if (kind == "temp") {
            float c = -1, f = -1;
            corvmon::TempQuery(lib, i, c, f);
            QCOMPARE(c, static_cast<float>(mask));
            QCOMPARE(f, static_cast<float>(mask) + 0.5f);
            QCOMPARE(lib.log, QStringList{QString("DRV_QueryTemperature(%1)").arg(mask)});
        } else {
            QCOMPARE(corvmon::FanQuery(lib, i), mask * 100);
            QCOMPARE(lib.log, QStringList{QString("DRV_QueryFanSpeed(%1)").arg(mask)});
        }
    }

    void closeDeviceClosesThenEnds() {
        RecordingLibrary lib;
        QStringList order;
        corvmon::CloseDevice(lib, [&] { order = lib.log; order << "end"; });
        QCOMPARE(order, (QStringList{"DRV_CloseDevFile", "end"}));
    }

    // ---- the real interface library -------------------------------------

    void realLibraries_data() {
        QTest::addColumn<QString>("chipModule");  // "real", "none" or a stand-in file
        QTest::addColumn<QString>("profile");     // board profile text
        QTest::addColumn<int>("fixtureOpen");     // stand-in's HW_OpenDevFile result
        QTest::addColumn<int>("fixtureCode");     // its pending code
        QTest::addColumn<QString>("message");     // "" for a normal start
        QTest::newRow("code 3: chip module missing") << "none" << "" << 1 << 0 << kOpen + kErr3;
        QTest::newRow("code 4: entry point missing") << FIXTURE_NO_OPEN << "" << 1 << 0 << kOpen + kErr4;
        QTest::newRow("code 5: driver device fails") << FIXTURE_FULL << "" << 0 << 5 << kOpen + kErr5;
        QTest::newRow("code 0: failure leaves no code") << FIXTURE_FULL << "" << 0 << 0 << kOpen;
        QTest::newRow("code 6: no south bridge") << "real" << "bridge = none\n" << 1 << 0
                                                 << kInit + kErr6 + kChip;
        QTest::newRow("code 1: no monitoring chip") << "real" << "chip = absent\n" << 1 << 0
                                                    << kInit + kErr1 + kChip;
        QTest::newRow("code 1: unsupported chip id") << "real" << "chip = 0x55\n" << 1 << 0
                                                     << kInit + kErr1 + kChip;
        QTest::newRow("normal start, built-in board") << "real" << "" << 1 << 0 << "";
    }
    void realLibraries() {
        QFETCH(QString, chipModule);
        QFETCH(QString, profile);
        QFETCH(int, fixtureOpen);
        QFETCH(int, fixtureCode);
        QFETCH(QString, message);

        // A fresh directory per case: the libraries keep process-wide state.
        QTemporaryDir dir;
        QVERIFY(Copy(SENSGATE_LIB, dir.filePath("libsensgate.so")));
        QVERIFY(Copy(GENPORT_IMAGE, dir.filePath("GenPort.sys")));
        QVERIFY(Copy(LIMTAB_DAT, dir.filePath("limtab.dat")));
        const QString module = dir.filePath("libchipmod.so");
        if (chipModule == "real") {
            QVERIFY(Copy(CHIPMOD_LIB, module));
        } else if (chipModule != "none") {
            QVERIFY(Copy(chipModule, module));
        }
        void *fixture = nullptr;
        if (chipModule != "real" && chipModule != "none") {
            // Loaded here first, the library's own load finds this instance.
            fixture = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
            QVERIFY(fixture != nullptr);
            reinterpret_cast<void (*)(const char *, double)>(dlsym(fixture, "Fixture_SetResult"))(
                "HW_OpenDevFile", fixtureOpen);
            reinterpret_cast<void (*)(std::int32_t)>(dlsym(fixture, "Fixture_SetPendingCode"))(fixtureCode);
        }
        if (!profile.isEmpty()) {
            QFile file(dir.filePath("board.profile"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(profile.toUtf8());
            file.close();
            qputenv("CORVANE_BOARD", QFile::encodeName(file.fileName()));
        } else {
            qunsetenv("CORVANE_BOARD");
        }

        corvmon::DynamicSensorLibrary lib(dir.filePath("libsensgate.so").toStdString());
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        const Run run = Start(program, host, dir.path());
        qunsetenv("CORVANE_BOARD");

        if (!message.isEmpty()) {
            QCOMPARE(host.messages, QStringList{message});
            QCOMPARE(run.outcome.kind, StartupOutcome::Failed);
            QCOMPARE(host.windowLoads, 0);
            if (fixture != nullptr) dlclose(fixture);
            return;
        }
        QVERIFY2(host.messages.isEmpty(), qPrintable(host.messages.join("|")));
        QCOMPARE(run.outcome.kind, StartupOutcome::Run);
        QCOMPARE(host.windowLoads, 1);
        QCOMPARE(std::string(program.busName.data()), std::string("Intel W78x"));

        // The delivered limits suit the built-in board: every visible row
        // reads within them.
        const corvmon::SettingsModel &s = program.settings;
        for (std::int16_t ch = 0; ch < 7; ++ch) {
            const float v = corvmon::VoltQuery(lib, ch);
            QVERIFY2(v >= s.VLoLimit[ch] && v <= s.VHiLimit[ch], qPrintable(QString("volt %1: %2").arg(ch).arg(v)));
        }
        for (std::int16_t ch = 0; ch < 2; ++ch) {
            float c = 0, f = 0;
            corvmon::TempQuery(lib, ch, c, f);
            QVERIFY2(c > 30 && c < s.THiLimit[ch], qPrintable(QString("temp %1: %2").arg(ch).arg(c)));
            QCOMPARE(f, c * 9 / 5 + 32);
            const std::int32_t rpm = corvmon::FanQuery(lib, ch);
            QVERIFY2(static_cast<float>(rpm) >= s.FanLoLimit[ch] && rpm < 8192, qPrintable(QString("fan %1: %2").arg(ch).arg(rpm)));
        }
        QStringList ended;
        corvmon::CloseDevice(lib, [&] { ended << "end"; });
        QCOMPARE(ended, QStringList{"end"});
    }

    // A library file that cannot be loaded, or lacks a function, is shown
    // like the other start-up failures, naming the file or the function.
    void bindingFailures() {
        QTemporaryDir dir;
        const std::string absent = dir.filePath("libsensgate.so").toStdString();
        {
            corvmon::DynamicSensorLibrary lib(absent);
            corvmon::ProgramContext program(lib, dir.path().toStdString());
            RecordingHost host;
            const Run run = Start(program, host, PrivateDir(dir, "a"));
            QCOMPARE(host.messages.size(), 1);
            QVERIFY2(host.messages[0].startsWith(kOpen + "Cannot load " + QString::fromStdString(absent) + ": "),
                     qPrintable(host.messages[0]));
            QVERIFY(host.messages[0].contains("No such file or directory"));
            QCOMPARE(run.outcome.kind, StartupOutcome::Failed);
        }
        {
            // A library without the DRV_ functions: a chip module in its place.
            const QString wrong = dir.filePath("wrong/libsensgate.so");
            QDir().mkpath(dir.filePath("wrong"));
            QVERIFY(Copy(FIXTURE_FULL, wrong));
            corvmon::DynamicSensorLibrary lib(wrong.toStdString());
            corvmon::ProgramContext program(lib, dir.path().toStdString());
            RecordingHost host;
            const Run run = Start(program, host, PrivateDir(dir, "b"));
            QCOMPARE(host.messages,
                     QStringList{kOpen + "The function DRV_OpenDevFile is missing from " + wrong + "."});
            QCOMPARE(run.outcome.kind, StartupOutcome::Failed);

            // After start-up the installed handler reports first.
            QStringList reported;
            lib.SetFailureHandler([&](const std::string &text) { reported << QString::fromStdString(text); });
            QVERIFY_THROWS_EXCEPTION(corvmon::BindingError, corvmon::FanQuery(lib, 0));
            QCOMPARE(reported, QStringList{"The function DRV_QueryFanSpeed is missing from " + wrong + "."});
        }
    }

    // ---- the program itself ----------------------------------------------

    void secondProgramEndsSilently() {
        QTemporaryDir dir;
        const QString runtime = PrivateDir(dir, "runtime");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("CORVANE_BOARD");

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(CORVMON_BIN, {});
        QVERIFY(first.waitForStarted());
        corvmon::SingleInstanceLock probe(runtime.toStdString());
        // Wait for the first copy to take its lock (it does so at once).
        QVERIFY(QTest::qWaitFor([&] {
            corvmon::SingleInstanceLock p(runtime.toStdString());
            return p.Acquire() == corvmon::SingleInstanceLock::Result::HeldElsewhere;
        }, 20000));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(CORVMON_BIN, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);  // the first copy is untouched

        // A copy that is killed leaves no lock behind.
        first.kill();
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(probe.Acquire(), corvmon::SingleInstanceLock::Result::Acquired);
    }

    // Without libsensgate.so beside it the program reports the file and
    // waits in its message box; it does not crash.
    void programWithoutLibraryReportsIt() {
        QTemporaryDir dir;
        const QString program = dir.filePath("corvmon");
        QVERIFY(Copy(CORVMON_BIN, program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", PrivateDir(dir, "runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("LD_LIBRARY_PATH");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QVERIFY(QTest::qWaitFor([&] {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
            return err.contains("libsensgate.so: cannot open shared object file") ||
                   p.state() != QProcess::Running;
        }, 20000));
        QVERIFY2(err.contains("Open device module fail!\nCannot load libsensgate.so: "), err.constData());
        QCOMPARE(p.state(), QProcess::Running);  // the box is up
        p.kill();
        p.waitForFinished(20000);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
