// The installed tree at work: run from a DESTDIR installation (cmake
// --install) or from the unpacked Debian package (dpkg-deb -x), it checks
// the layout, runs the installed corvsense on the simulated board and
// corvmon's command line without a display, and runs corvmon offscreen on
// a read-only program directory, where "&Save Setting" (chosen by the
// preloaded save probe) must write the user's own file.
//
// Arguments (before Qt Test's own): --prefix <dir of bin/, lib/, share/>
// and, for the package, --deb <the directory the package was built in>.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "corvane_version.h"
#include "install_layout.h"
#include "settings.h"

namespace {

QString gPrefix;
QString gDeb;

struct Result {
    int code = -1;
    QByteArray out, err;
};

Result Execute(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QDir::rootPath());  // nothing is found through the current directory
    process.start(program, args);
    Result r;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        r.err = "timed out: " + process.readAllStandardError();
        return r;
    }
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// The environment a user's session gives, without a display, a library
// path, a board profile or a preloaded library.
QProcessEnvironment PlainEnvironment(const QTemporaryDir &scratch) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH",
                             "LD_PRELOAD", "CORVANE_BOARD", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    QDir(scratch.path()).mkpath("home");
    QDir(scratch.path()).mkpath("runtime");
    QFile::setPermissions(scratch.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("HOME", scratch.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", scratch.filePath("runtime"));
    env.insert("CORVANE_FORBID_POWEROFF", "1");
    return env;
}

QStringList Entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Every file under `dir` with its size and modification time.
QStringList Snapshot(const QString &dir) {
    QStringList lines;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

mode_t Mode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `program` with the program directory `readOnlyDir` mounted read-only
// in a mount namespace of its own (root only), else with its write bits
// taken away (which holds for anyone but root). Says which it did.
enum class ReadOnly { Mounted, ModeOnly };

ReadOnly gReadOnly = ReadOnly::ModeOnly;

void ProbeReadOnlyMounts() {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty() || ::geteuid() != 0) return;
    QTemporaryDir dir;
    QProcess p;
    p.start(unshare, {"-m", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && ! touch \"$1/x\" 2>/dev/null",
                      "sh", dir.path()});
    if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        gReadOnly = ReadOnly::Mounted;
}

// `preload` goes to the program alone, not to the tools around it.
Result RunReadOnly(const QString &readOnlyDir, const QString &program, const QStringList &args,
                   QProcessEnvironment env, const QString &preload) {
    if (gReadOnly == ReadOnly::Mounted) {
        env.insert("PROGRAM_PRELOAD", preload);
        QStringList wrapped{"-m", "--propagation", "private", "sh", "-c",
                            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                            "LD_PRELOAD=\"$PROGRAM_PRELOAD\" exec \"$@\"",
                            "sh", readOnlyDir, program};
        return Execute(QStandardPaths::findExecutable("unshare"), wrapped + args, env);
    }
    QProcess::execute("chmod", {"-R", "a-w", readOnlyDir});
    env.insert("LD_PRELOAD", preload);
    Result r = Execute(program, args, env);
    QProcess::execute("chmod", {"-R", "u+w", readOnlyDir});
    return r;
}

struct ProbeRun {
    Result result;
    QString title;
    QString message;
    bool saved = false;
};

// corvmon offscreen with the save probe preloaded, its program directory
// read-only unless `readOnlyDir` is empty.
ProbeRun RunWithSaveProbe(const QString &readOnlyDir, const QString &corvmon, QProcessEnvironment env,
                          const QTemporaryDir &scratch) {
    const QString report = scratch.filePath("probe-report");
    QFile::remove(report);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVANE_SAVE_PROBE_OUT", report);
    const QString preload = QStringLiteral(PRELOAD_BEFORE_PROBE) + SAVE_PROBE;
    ProbeRun run;
    if (readOnlyDir.isEmpty()) {
        env.insert("LD_PRELOAD", preload);
        run.result = Execute(corvmon, {}, env);
    } else {
        run.result = RunReadOnly(readOnlyDir, corvmon, {}, env, preload);
    }
    for (const QByteArray &line : ReadAll(report).split('\n')) {
        if (line.startsWith("title ")) run.title = QString::fromUtf8(line.mid(6));
        if (line.startsWith("message ")) run.message = QString::fromUtf8(line.mid(8));
        if (line == "saved") run.saved = true;
    }
    return run;
}

bool ReadModel(const QString &path, corvmon::SettingsModel &model) {
    return corvmon::ReadSettings(path.toStdString(), model).ok();
}

}  // namespace

class InstalledTreeTest : public QObject {
    Q_OBJECT

    QString bin(const QString &name) const { return gPrefix + "/bin/" + name; }
    QString lib(const QString &name) const { return gPrefix + "/lib/corvane/" + name; }
    QString share(const QString &name) const { return gPrefix + "/share/" + name; }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(bin("corvmon")).isExecutable(), qPrintable(gPrefix));
        ProbeReadOnlyMounts();
        qInfo("read-only program directory by %s",
              gReadOnly == ReadOnly::Mounted ? "a read-only bind mount" : "its mode");
    }

    // Every file in its place, the private ones not executable, nothing else
    // in bin/ and the private directory.
    void layout() {
        QCOMPARE(Entries(gPrefix + "/bin"), QStringList({"corvmon", "corvsense"}));
        QCOMPARE(Entries(gPrefix + "/lib/corvane"),
                 QStringList({"GenPort.sys", "libchipmod.so", "libsensgate.so"}));
        for (const QString &name : Entries(gPrefix + "/lib/corvane")) QCOMPARE(Mode(lib(name)), mode_t(0644));
        for (const QString &name : Entries(gPrefix + "/bin")) QCOMPARE(Mode(bin(name)), mode_t(0755));
        QCOMPARE(Entries(share("corvane")), QStringList({"corvane.htm", "limtab.dat"}));
        QCOMPARE(ReadAll(share("corvane/limtab.dat")), ReadAll(LIMTAB_DAT));
        for (const char *path : {"man/man1/corvmon.1.gz", "man/man1/corvsense.1.gz",
                                 "applications/org.corvane.corvmon.desktop",
                                 "metainfo/org.corvane.corvmon.metainfo.xml",
                                 "icons/hicolor/scalable/apps/corvane.svg",
                                 "icons/hicolor/scalable/status/corvane-warning.svg",
                                 "doc/corvane/copyright", "doc/corvane/changelog.gz"})
            QVERIFY2(QFileInfo(share(path)).isFile(), path);
    }

    // The package's dependencies were computed from the programs' and
    // libraries' links, and name what is loaded at run time.
    void packageDependencies() {
        if (gDeb.isEmpty()) QSKIP("not a package");
        const Result r = Execute("dpkg-deb", {"--field", gDeb, "Depends"}, QProcessEnvironment::systemEnvironment());
        QCOMPARE(r.code, 0);
        const QString depends = QString::fromUtf8(r.out);
        for (const char *package : {"libc6", "libstdc++6", "libqt6widgets6", "libqt6core6", "libsystemd0",
                                    "qt6-qpa-plugins"})
            QVERIFY2(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(QRegularExpression::escape(package)))),
                     qPrintable(package + (": " + depends)));
        const Result arch = Execute("dpkg", {"--print-architecture"}, QProcessEnvironment::systemEnvironment());
        QCOMPARE(QFileInfo(gDeb).fileName(), QStringLiteral("corvane_%1_%2.deb")
                                                 .arg(CORVANE_VERSION, QString::fromUtf8(arch.out.trimmed())));
    }

    void corvsenseReadsTheSimulatedBoard() {
        QTemporaryDir scratch;
        const QProcessEnvironment env = PlainEnvironment(scratch);
        Result r = Execute(bin("corvsense"), {}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("chip ID 0x30"), r.out.constData());

        r = Execute(bin("corvsense"), {"--json"}, env);
        QCOMPARE(r.code, 0);
        const QJsonObject reading = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(reading["chip"].toObject()["chip_id"].toInt(), 0x30);
        QVERIFY(!reading["fans"].toArray().isEmpty());
        // The driver image is asked where the chip module loaded it: in the
        // private library directory, not beside the program.
        QCOMPARE(reading["source"].toObject()["kind"].toString(), QStringLiteral("simulated"));
    }

    // --help and --version print and end without a display, without the
    // single-instance lock and without the user's files; anything else
    // is a usage error.
    void corvmonCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");  // the start of standard output
        QTest::addColumn<QByteArray>("err");  // contained in standard error
        const QByteArray version = QByteArray("corvmon ") + CORVANE_VERSION + "\n";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: corvmon [options]") << QByteArray();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QByteArray("Usage: corvmon [options]") << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 64 << QByteArray()
                                        << QByteArray("Unknown option 'bogus'");
        QTest::newRow("argument") << QStringList{"extra"} << 64 << QByteArray()
                                  << QByteArray("Unexpected argument 'extra'");
        QTest::newRow("--help-all") << QStringList{"--help-all"} << 64 << QByteArray()
                                    << QByteArray("Unknown option 'help-all'");
        QTest::newRow("help and junk") << QStringList{"--help", "--bogus"} << 64 << QByteArray()
                                       << QByteArray("Unknown option 'bogus'");
    }

    void corvmonCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir scratch;
        const QProcessEnvironment env = PlainEnvironment(scratch);
        const Result r = Execute(bin("corvmon"), args, env);
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.startsWith(out), r.out.constData());
        if (code == 0) {
            QCOMPARE(r.err, QByteArray());
            if (out.startsWith("Usage")) QVERIFY(r.out.contains("--version"));
        } else {
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(r.err.contains(err) && r.err.contains("Usage: corvmon [options]"), r.err.constData());
        }
        QCOMPARE(Entries(scratch.filePath("runtime")), QStringList());  // no lock file
        QCOMPARE(Entries(scratch.filePath("home")), QStringList());     // no settings directory
    }

    // Installed, the program directory never holds the settings: the first
    // save makes ~/.config/corvane (owner only) and writes limtab.dat there;
    // the next start reads that file; the installed tree stays untouched.
    void corvmonSavesTheUsersOwnFile() {
        QTemporaryDir scratch;
        QProcessEnvironment env = PlainEnvironment(scratch);
        const QString home = scratch.filePath("home");
        const QString userFile = home + "/.config/corvane/limtab.dat";
        const QStringList before = Snapshot(gPrefix);

        ProbeRun run = RunWithSaveProbe(gPrefix, bin("corvmon"), env, scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QCOMPARE(run.message, QString());
        corvmon::SettingsModel delivered, saved;
        QVERIFY(ReadModel(LIMTAB_DAT, delivered));
        QVERIFY(ReadModel(userFile, saved));
        QCOMPARE(run.title, QString::fromStdString(delivered.ProductTitle));
        corvmon::SettingsModel expected = delivered;
        expected.current.FanLoLimit = saved.current.FanLoLimit;  // the panel snaps fan limits to its 32 rpm steps
        QVERIFY(saved == expected);
        QCOMPARE(Mode(home + "/.config"), mode_t(0700));
        QCOMPARE(Mode(home + "/.config/corvane"), mode_t(0700));
        QCOMPARE(Snapshot(gPrefix), before);

        // The user's file, once there, is the one read (and saved again).
        QByteArray text = ReadAll(userFile);
        const QByteArray title = QByteArray::fromStdString(delivered.ProductTitle);
        QVERIFY(text.contains("\r\n" + title + "\r\n"));
        text.replace("\r\n" + title + "\r\n", "\r\nMy own monitor\r\n");
        QFile file(userFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        env.insert("XDG_CONFIG_HOME", scratch.filePath("elsewhere"));  // XDG_CONFIG_HOME wins over HOME
        run = RunWithSaveProbe(gPrefix, bin("corvmon"), env, scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QCOMPARE(run.title, QString::fromStdString(delivered.ProductTitle));  // the other home has no file yet
        QVERIFY(ReadModel(scratch.filePath("elsewhere/corvane/limtab.dat"), saved));
        env.remove("XDG_CONFIG_HOME");
        run = RunWithSaveProbe(gPrefix, bin("corvmon"), env, scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QCOMPARE(run.title, QString("My own monitor"));
        QVERIFY(ReadModel(userFile, saved));
        QCOMPARE(saved.ProductTitle, std::string("My own monitor"));
        QCOMPARE(Snapshot(gPrefix), before);
    }

    // A save that cannot make the user's directory says so, naming the file.
    void saveFailureNamesTheFile() {
        QTemporaryDir scratch;
        QProcessEnvironment env = PlainEnvironment(scratch);
        const QString blocker = scratch.filePath("not-a-directory");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        env.insert("XDG_CONFIG_HOME", blocker);
        const ProbeRun run = RunWithSaveProbe(gPrefix, bin("corvmon"), env, scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QCOMPARE(run.message, "The settings could not be saved to " + blocker +
                                  "/corvane/limtab.dat: cannot create the directory " + blocker +
                                  " (Not a directory).");
    }

    // A copy of the runnable directory: saved beside the program while that
    // directory takes files, in the user's file when it is read-only.
    void runnableCopy() {
        if (!gDeb.isEmpty()) QSKIP("the package holds no runnable directory");
        QTemporaryDir scratch;
        QProcessEnvironment env = PlainEnvironment(scratch);
        const QString copy = scratch.filePath("copy");
        QVERIFY(QDir().mkpath(copy));
        for (const char *name : {"corvmon", "libsensgate.so", "libchipmod.so", "GenPort.sys", "limtab.dat", "corvane.htm"})
            QVERIFY(QFile::copy(QStringLiteral(BUILD_BIN_DIR "/") + name, copy + "/" + name));
        const QString userFile = scratch.filePath("home/.config/corvane/limtab.dat");

        const QDateTime beforeSave = QFileInfo(copy + "/limtab.dat").lastModified();
        QTest::qSleep(20);
        ProbeRun run = RunWithSaveProbe({}, copy + "/corvmon", env, scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QVERIFY(QFileInfo(copy + "/limtab.dat").lastModified() > beforeSave);
        QVERIFY(!QFileInfo::exists(userFile));

        if (gReadOnly != ReadOnly::Mounted && ::geteuid() == 0)
            QSKIP("root writes into any directory that is not mounted read-only, and no mount namespace is allowed here");
        run = RunWithSaveProbe(copy, copy + "/corvmon", PlainEnvironment(scratch), scratch);
        QVERIFY2(run.result.code == 0 && run.saved, qPrintable(run.result.err + run.message));
        QCOMPARE(run.message, QString());
        corvmon::SettingsModel saved;
        QVERIFY(ReadModel(userFile, saved));
    }
};

int main(int argc, char **argv) {
    QStringList rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if ((arg == "--prefix" || arg == "--deb") && i + 1 < argc) {
            (arg == "--prefix" ? gPrefix : gDeb) = QString::fromLocal8Bit(argv[++i]);
        } else {
            rest << arg;
        }
    }
    if (!gDeb.isEmpty()) {
        const QStringList packages = QDir(gDeb).entryList({"corvane_*.deb"}, QDir::Files);
        if (packages.size() != 1) {
            std::fprintf(stderr, "expected one package in %s\n", qPrintable(gDeb));
            return 2;
        }
        gDeb = QDir(gDeb).filePath(packages.first());
    }
    if (gPrefix.isEmpty()) {
        std::fprintf(stderr, "usage: %s --prefix <installed tree> [--deb <dir>] [Qt Test options]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    InstalledTreeTest test;
    return QTest::qExec(&test, rest);
}

#include "installed_tree_test.moc"
