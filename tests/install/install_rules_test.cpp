// The rules behind an installed corvmon: where its companions are, which
// settings file it reads and saves, the user's configuration home, the
// private directories it makes and the log-in autostart entry.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "autostart.h"
#include "corvane_install_dirs.h"
#include "install_layout.h"
#include "platform/directory.h"
#include "settings_location.h"
#include "user_config.h"

namespace {

std::string Touch(const std::string &path, const std::string &text = "x") {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t Mode(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

class InstallRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The runnable directory keeps everything beside the program; an
    // installed program finds the private library and data directories,
    // spelled without "..". With neither, a missing file is looked for (and
    // reported) beside the program.
    void layoutAroundTheProgram() {
        QTemporaryDir prefix;
        const std::string root = prefix.path().toStdString();
        const std::string bin = root + "/bin";
        std::filesystem::create_directories(bin);
        QCOMPARE(corvmon::LayoutAround(bin).libraryDir, bin + "/");
        QCOMPARE(corvmon::LayoutAround(bin).dataDir, bin + "/");
        std::filesystem::create_directories(root + "/lib/corvane");
        std::filesystem::create_directories(root + "/share/corvane");

        corvmon::InstallLayout installed = corvmon::LayoutAround(bin);
        QCOMPARE(installed.programDir, bin + "/");
        const std::string privateLib =
            (std::filesystem::path(bin) / CORVANE_BIN_TO_PRIVATE_LIBDIR).lexically_normal().string() + "/";
        QCOMPARE(installed.libraryDir, privateLib);
        QCOMPARE(installed.libraryDir, root + "/lib/corvane/");
        QCOMPARE(installed.dataDir, root + "/share/corvane/");
        QCOMPARE(corvmon::LayoutAround(bin + "/").libraryDir, installed.libraryDir);

        Touch(bin + "/libsensgate.so");
        QCOMPARE(corvmon::LayoutAround(bin).libraryDir, bin + "/");
        QCOMPARE(corvmon::LayoutAround(bin).dataDir, root + "/share/corvane/");
        Touch(bin + "/limtab.dat");
        QCOMPARE(corvmon::LayoutAround(bin).dataDir, bin + "/");

        const corvmon::InstallLayout unknown = corvmon::LayoutAround("");
        QVERIFY(unknown.libraryDir.empty() && unknown.dataDir.empty());
    }

    void configHome_data() {
        QTest::addColumn<QByteArray>("xdg");  // "-" for unset
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/cfg") << QByteArray("/home/u") << "/cfg";
        QTest::newRow("unset") << QByteArray("-") << QByteArray("/home/u") << "/home/u/.config";
        QTest::newRow("empty") << QByteArray("") << QByteArray("/home/u") << "/home/u/.config";
        QTest::newRow("relative is ignored") << QByteArray("cfg") << QByteArray("/home/u/") << "/home/u/.config";
        QTest::newRow("home is /") << QByteArray("-") << QByteArray("/") << "/.config";
        QTest::newRow("no home") << QByteArray("-") << QByteArray("-") << "";
        QTest::newRow("relative home") << QByteArray("-") << QByteArray("u") << "";
    }

    void configHome() {
        QFETCH(QByteArray, xdg);
        QFETCH(QByteArray, home);
        QFETCH(QString, expected);
        auto arg = [](const QByteArray &v) { return v == "-" ? nullptr : v.constData(); };
        QCOMPARE(QString::fromStdString(corvmon::ConfigHomeFrom(arg(xdg), arg(home))), expected);
    }

    // Which file is read and which saved, for each layout.
    void settingsFiles() {
        QTemporaryDir scratch;
        const std::string root = scratch.path().toStdString();
        const std::string bin = root + "/usr/bin", data = root + "/usr/share/corvane";
        const std::string config = root + "/config";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(data);

        // Installed, nothing saved yet: the delivered file, saved to the user's.
        corvmon::InstallLayout layout = corvmon::LayoutAround(bin);
        corvmon::SettingsFiles files = corvmon::LocateSettings(layout, config);
        QCOMPARE(files.readFrom, data + "/limtab.dat");
        QCOMPARE(files.saveTo, config + "/corvane/limtab.dat");
        QCOMPARE(files.helpDir, data + "/");

        // The user's file, once it exists, is read.
        std::filesystem::create_directories(config + "/corvane");
        Touch(config + "/corvane/limtab.dat");
        QCOMPARE(corvmon::LocateSettings(layout, config).readFrom, config + "/corvane/limtab.dat");

        // No configuration home: read the delivered file; nowhere to save.
        files = corvmon::LocateSettings(layout, "");
        QCOMPARE(files.readFrom, data + "/limtab.dat");
        QCOMPARE(files.saveTo, std::string());

        // A writable program directory holding the file: that file only.
        Touch(bin + "/limtab.dat");
        layout = corvmon::LayoutAround(bin);
        files = corvmon::LocateSettings(layout, config);
        QCOMPARE(files.readFrom, bin + "/limtab.dat");
        QCOMPARE(files.saveTo, bin + "/limtab.dat");
        QCOMPARE(files.helpDir, bin + "/");
        // (A read-only one is shown by the installed-tree test, which can
        // mount it read-only even for root.)
    }

    // The first save makes every missing directory for the owner only and
    // leaves existing ones as they are; failures name the file.
    void saveMakesPrivateDirectories() {
        QTemporaryDir scratch;
        const std::string home = scratch.path().toStdString();
        ::chmod(home.c_str(), 0755);
        const std::string path = home + "/.config/corvane/limtab.dat";
        corvmon::SettingsModel model;
        model.current.TempUnit = model.defaults.TempUnit = "C";
        model.ProductTitle = "Saved";

        const auto saved = corvmon::SaveSettings(path, model);
        QVERIFY2(saved, saved ? "" : saved.error().c_str());
        QCOMPARE(Mode(home + "/.config"), mode_t(0700));
        QCOMPARE(Mode(home + "/.config/corvane"), mode_t(0700));
        QCOMPARE(Mode(home), mode_t(0755));
        corvmon::SettingsModel back;
        QVERIFY(corvmon::ReadSettings(path, back));
        QCOMPARE(back.ProductTitle, std::string("Saved"));

        const std::string blocker = Touch(home + "/plain-file");
        const std::string below = blocker + "/corvane/limtab.dat";
        QCOMPARE(corvmon::SaveSettings(below, model).error(),
                 "The settings could not be saved to " + below + ": cannot create the directory " + blocker +
                     " (Not a directory).");
        QCOMPARE(corvmon::SaveSettings("", model).error(),
                 std::string("The settings could not be saved to the user's settings directory: neither "
                             "XDG_CONFIG_HOME nor HOME names a directory."));
    }

    // On: a valid entry that starts the program as it is, whatever its
    // path holds; off: no entry. Hidden entries count as off.
    void autostartEntry() {
        QTemporaryDir scratch;
        const std::string config = scratch.path().toStdString() + "/config";
        const std::string entry = config + "/autostart/corvmon.desktop";
        QCOMPARE(corvmon::AutostartEntryPath(config), entry);
        QVERIFY(!corvmon::AutostartEnabled(config));

        const std::string program = "/opt/my $tools/50% \"new\"/back\\slash/corvmon";
        const auto on = corvmon::SetAutostart(config, true, program);
        QVERIFY2(on, on ? "" : on.error().c_str());
        QVERIFY(corvmon::AutostartEnabled(config));
        QCOMPARE(Mode(config + "/autostart"), mode_t(0700));
        const std::string text = Slurp(entry);
        QVERIFY2(text.find("\nExec=\"/opt/my \\\\$tools/50%% \\\\\"new\\\\\"/back\\\\\\\\slash/corvmon\"\n") !=
                     std::string::npos,
                 text.c_str());
        // TryExec names the program as a path: only its backslash escaped.
        QVERIFY2(text.find("\nTryExec=/opt/my $tools/50% \"new\"/back\\\\slash/corvmon\n") != std::string::npos,
                 text.c_str());
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {QString::fromStdString(entry)});
            QVERIFY(check.waitForFinished(20000));
            const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
            QVERIFY2(check.exitCode() == 0 && said.isEmpty(), said.constData());
        }

        // Switching on again rewrites the entry; an entry hidden by the
        // desktop's own settings counts as off.
        Touch(entry, "[Desktop Entry]\nType=Application\nHidden = true\n");
        QVERIFY(!corvmon::AutostartEnabled(config));
        QVERIFY(corvmon::SetAutostart(config, true, "/usr/bin/corvmon"));
        QVERIFY(corvmon::AutostartEnabled(config));
        QVERIFY(Slurp(entry).find("\nExec=/usr/bin/corvmon\n") != std::string::npos);
        QVERIFY(Slurp(entry).find("\nTryExec=/usr/bin/corvmon\n") != std::string::npos);
        Touch(entry, "[Other]\nHidden=true\n[Desktop Entry]\nHidden=false\n");
        QVERIFY(corvmon::AutostartEnabled(config));

        QVERIFY(corvmon::SetAutostart(config, false, "/usr/bin/corvmon"));
        QVERIFY(!std::filesystem::exists(entry));
        QVERIFY(corvmon::SetAutostart(config, false, "/usr/bin/corvmon"));  // already off
    }

    void autostartFailures() {
        QTemporaryDir scratch;
        const std::string blocker = Touch(scratch.path().toStdString() + "/plain-file");
        const auto blocked = corvmon::SetAutostart(blocker, true, "/usr/bin/corvmon");
        QVERIFY(!blocked);
        QCOMPARE(blocked.error(), blocker + "/autostart/corvmon.desktop: cannot create the directory " + blocker +
                                      " (Not a directory)");
        const auto relative = corvmon::SetAutostart(scratch.path().toStdString(), true, "corvmon");
        QVERIFY(!relative);
        QVERIFY(relative.error().find("the program's path") != std::string::npos);
        const auto nowhere = corvmon::SetAutostart("", true, "/usr/bin/corvmon");
        QVERIFY(!nowhere);
        QCOMPARE(nowhere.error(),
                 std::string("the autostart entry: neither XDG_CONFIG_HOME nor HOME names a directory"));
        QVERIFY(!corvmon::AutostartEnabled(""));
    }
};

QTEST_APPLESS_MAIN(InstallRulesTest)
#include "install_rules_test.moc"
