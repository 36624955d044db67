// Start-up: every failure message to the character, a normal start that
// reaches the window step, the query procedures, CloseDevice and the
// single-instance lock. First with a recording stand-in for the library,
// then with the real libsensgate.so over stand-in chip modules and the
// simulated board, then with the corvmon program itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
#include <filesystem>
#include <fstream>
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
    std::int32_t ShutdownSystem() override {
        log << "DRV_ShutdownSystem";
        return 0;
    }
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

// The lock answered and is in `state`.
bool IsState(const corvane::Result<corvmon::SingleInstanceLock::State> &acquired,
             corvmon::SingleInstanceLock::State state) {
    return acquired && *acquired == state;
}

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
        // What a save killed in an earlier run left behind, long ago; and
        // a backup of the user's beside it.
        const QString leftOver = dir.filePath(".limtab.dat.corvane-k1LL3d");
        QVERIFY(Copy(LIMTAB_DAT, leftOver));
        {
            QFile aged(leftOver);
            QVERIFY(aged.open(QIODevice::ReadWrite));
            QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600),
                                     QFileDevice::FileModificationTime));
        }
        QVERIFY(Copy(LIMTAB_DAT, dir.filePath("limtab.dat.backup")));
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
        QVERIFY(!QFile::exists(leftOver));
        QVERIFY(QFile::exists(dir.filePath("limtab.dat.backup")));
    }

    // Start-up keeps where it found the settings file: a save with that
    // origin writes through the link the file was read through.
    void startUpKeepsTheSettingsOriginForTheSave() {
        QTemporaryDir dir;
        QVERIFY(Copy(LIMTAB_DAT, dir.filePath("own.dat")));
        QVERIFY(QFile::link("own.dat", dir.filePath("limtab.dat")));
        RecordingLibrary lib;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        QCOMPARE(Start(program, host, dir.path()).outcome.kind, StartupOutcome::Run);
        QCOMPARE(program.settingsOrigin.path, program.settingsPath);
        QVERIFY(program.settingsOrigin.file.link);

        program.settings.ProductTitle = "Saved";
        const corvane::Result<void> saved =
            corvmon::SaveSettings(program.settingsPath, program.settings, program.settingsOrigin);
        QVERIFY2(saved, saved ? "" : saved.error().c_str());
        QVERIFY(QFileInfo(dir.filePath("limtab.dat")).isSymLink());
        corvmon::SettingsModel back;
        QVERIFY(corvmon::ReadSettings(dir.filePath("own.dat").toStdString(), back));
        QCOMPARE(back.ProductTitle, std::string("Saved"));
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
        QVERIFY(IsState(first.Acquire(), corvmon::SingleInstanceLock::State::Acquired));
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

    // A lock file of another user's, held by a process of that user: the
    // program says so instead of ending silently as if it were a second copy.
    void lockOfAnotherUserIsReported() {
        if (::geteuid() != 0) QSKIP("acting as another user needs root");
        QTemporaryDir dir;
        const QByteArray lockFile = QFile::encodeName(dir.filePath("corvmon.lock"));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT, 0600);
            const bool held = fd >= 0 && ::fchown(fd, 65534, 65534) == 0 && ::flock(fd, LOCK_EX) == 0 &&
                              ::setgid(65534) == 0 && ::setuid(65534) == 0;
            const char state = held ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            for (;;) ::pause();
        }
        char state = 0;
        QCOMPARE(::read(ready[0], &state, 1), ssize_t{1});
        ::close(ready[0]);
        ::close(ready[1]);

        RecordingLibrary lib;
        corvmon::ProgramContext program(lib, dir.path().toStdString());
        RecordingHost host;
        const Run run = Start(program, host, dir.path());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCOMPARE(state, 'y');

        const QString message = "The check for a running copy failed: the lock file " +
                                QFile::decodeName(lockFile) + " belongs to another user (uid 65534).";
        QCOMPARE(host.messages, QStringList{message});
        QCOMPARE(run.outcome.kind, StartupOutcome::Failed);
        QVERIFY(lib.log.isEmpty());
        QCOMPARE(QString::fromStdString(run.errorText), message + "\n");
    }

    // The kernel drops the lock of a holder that dies, however it dies.
    void crashedHolderLeavesNoStuckLock() {
        QTemporaryDir dir;
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            corvmon::SingleInstanceLock lock(dir.path().toStdString());
            const char state = IsState(lock.Acquire(), corvmon::SingleInstanceLock::State::Acquired) ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            for (;;) ::pause();
        }
        char state = 0;
        QCOMPARE(::read(ready[0], &state, 1), ssize_t{1});
        QCOMPARE(state, 'y');
        {
            corvmon::SingleInstanceLock second(dir.path().toStdString());
            QVERIFY(IsState(second.Acquire(), corvmon::SingleInstanceLock::State::HeldElsewhere));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        corvmon::SingleInstanceLock after(dir.path().toStdString());
        QVERIFY(IsState(after.Acquire(), corvmon::SingleInstanceLock::State::Acquired));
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

    void closeDeviceMakesOneCall() {
        RecordingLibrary lib;
        corvmon::CloseDevice(lib);
        QCOMPARE(lib.log, QStringList{"DRV_CloseDevFile"});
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
            QVERIFY2(v >= s.current.VLoLimit[ch] && v <= s.current.VHiLimit[ch], qPrintable(QString("volt %1: %2").arg(ch).arg(v)));
        }
        for (std::int16_t ch = 0; ch < 2; ++ch) {
            float c = 0, f = 0;
            corvmon::TempQuery(lib, ch, c, f);
            QVERIFY2(c > 30 && c < s.current.THiLimit[ch], qPrintable(QString("temp %1: %2").arg(ch).arg(c)));
            QCOMPARE(f, c * 9 / 5 + 32);
            const std::int32_t rpm = corvmon::FanQuery(lib, ch);
            QVERIFY2(static_cast<float>(rpm) >= s.current.FanLoLimit[ch] && rpm < 8192, qPrintable(QString("fan %1: %2").arg(ch).arg(rpm)));
        }
        QStringList reported;
        lib.SetFailureHandler([&](const std::string &text) { reported << QString::fromStdString(text); });
        corvmon::CloseDevice(lib);
        QVERIFY2(reported.isEmpty(), qPrintable(reported.join("|")));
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

            // Bind says why, and tells no one; a call that cannot be bound
            // calls nothing, answers 0 and tells the installed handler.
            QStringList reported;
            lib.SetFailureHandler([&](const std::string &text) { reported << QString::fromStdString(text); });
            const corvane::Result<void> bound = lib.Bind(corvmon::SensorFunction::QueryFanSpeed);
            QVERIFY(!bound);
            const QString missing = "The function DRV_QueryFanSpeed is missing from " + wrong + ".";
            QCOMPARE(QString::fromStdString(bound.error()), missing);
            QVERIFY(reported.isEmpty());
            QCOMPARE(corvmon::FanQuery(lib, 0), 0);
            QCOMPARE(reported, QStringList{missing});
            float c = -1, f = -1;
            corvmon::TempQuery(lib, 0, c, f);
            QCOMPARE(c, -1.0f);  // nothing was called that could write them
            QCOMPARE(reported.size(), 2);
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
            return IsState(p.Acquire(), corvmon::SingleInstanceLock::State::HeldElsewhere);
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
        QVERIFY(IsState(probe.Acquire(), corvmon::SingleInstanceLock::State::Acquired));
    }

    // The program in hostile surroundings: it reports each fault on its
    // standard error (and waits in its box) instead of hanging, crashing,
    // loading a library from the search path or reading another directory.
    void programInHostileSurroundings_data() {
        QTest::addColumn<QByteArray>("dirName");  // the program directory's name: the system's bytes
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("message");  // the start of what it reports; %1 its directory
        QTest::newRow("settings file is a named pipe")
            << QByteArray("program") << "fifo settings"
            << QByteArray("Settings file %1/limtab.dat: the file is a named pipe (FIFO), not a regular file.\n");
        QTest::newRow("directory name that is not UTF-8")
            << QByteArray("corv\xff\xfe mon") << "short settings"
            << QByteArray("Settings file %1/limtab.dat, line 2: the file ends here, but it must have 66 lines.\n");
        QTest::newRow("library missing, a planted one in the current directory")
            << QByteArray("program") << "planted library"
            << QByteArray("Open device module fail!\nCannot load %1/libsensgate.so: the file cannot be "
                          "opened (No such file or directory)\n");
        QTest::newRow("library truncated")
            << QByteArray("program") << "truncated library"
            << QByteArray("Open device module fail!\nCannot load %1/libsensgate.so: the file is truncated: "
                          "it holds 4096 bytes, but its contents reach byte ");
    }
    void programInHostileSurroundings() {
        QFETCH(QByteArray, dirName);
        QFETCH(QString, fault);
        QFETCH(QByteArray, message);
        QTemporaryDir top;
        namespace fs = std::filesystem;
        const fs::path root(QFile::encodeName(top.path()).toStdString());
        const fs::path dir = root / dirName.toStdString();
        fs::create_directory(dir);
        const auto copy = [&dir](const char *from, const char *name) {
            fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
        };
        copy(CORVMON_BIN, "corvmon");
        copy(CHIPMOD_LIB, "libchipmod.so");
        copy(GENPORT_IMAGE, "GenPort.sys");
        if (fault != "planted library") copy(SENSGATE_LIB, "libsensgate.so");
        if (fault == "truncated library") fs::resize_file(dir / "libsensgate.so", 4096);
        if (fault == "fifo settings") {
            QCOMPARE(::mkfifo((dir / "limtab.dat").c_str(), 0600), 0);
        } else if (fault == "short settings") {
            std::ofstream((dir / "limtab.dat").native(), std::ios::binary) << "[Title]\r\n";
        } else {
            copy(LIMTAB_DAT, "limtab.dat");
        }
        // Started through a link of a plain name (Qt takes program paths as
        // text); the program finds its own directory through the system.
        fs::create_symlink(dir / "corvmon", root / "start-corvmon");
        // A library that leaves a mark when it is loaded, in the directory
        // the program starts in, which the search path names.
        const fs::path cwd = root / "cwd";
        fs::create_directory(cwd);
        const fs::path mark = root / "planted-library-was-loaded";
        const bool planted = fault == "planted library";
        if (planted) fs::copy_file(PLANTED_LIB, cwd / "libsensgate.so");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", PrivateDir(top, "runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (planted) {
            env.insert("LD_LIBRARY_PATH", ":.");
            env.insert("CORVANE_PLANTED_MARK", QFile::decodeName(mark.c_str()));
        } else {
            env.remove("LD_LIBRARY_PATH");
        }
        env.remove("CORVANE_BOARD");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QFile::decodeName(cwd.c_str()));
        p.start(QFile::decodeName((root / "start-corvmon").c_str()), {});
        QVERIFY(p.waitForStarted());
        const QByteArray expected = QByteArray(message).replace("%1", QByteArray::fromStdString(dir.native()));
        QByteArray err;
        (void)QTest::qWaitFor([&] {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
            return err.contains(expected) || p.state() != QProcess::Running;
        }, 20000);
        const bool stillRunning = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished(20000);
        QVERIFY2(err.contains(expected), err.constData());
        QVERIFY2(stillRunning, "the program ended instead of showing its box");
        QVERIFY(!fs::exists(mark));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
