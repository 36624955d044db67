// Hostile settings files and board profiles: whatever sits where the file
// should be (a named pipe, a directory, a device, a huge or binary file) is
// refused at once, in bounded memory, with its own message; values the
// program cannot carry are refused; a save goes only where it should.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "panel_rules.h"
#include "platform/file.h"
#include "settings.h"
#include "result_text.h"
#include "settings_text.h"
#include "sim/board.h"

using corvmon::SettingsModel;
namespace fs = std::filesystem;

namespace {

using settingstest::JoinLines;
using settingstest::ReadFile;
using settingstest::SplitLines;
using apptest::WhyNot;
using settingstest::WriteFile;

const std::string kDelivered = ReadFile(LIMTAB_DAT);

// The delivered file with line `number` (1-based) replaced.
std::string DeliveredWithLine(int number, const std::string &line) {
    auto lines = SplitLines(kDelivered);
    lines[static_cast<std::size_t>(number - 1)] = line;
    return JoinLines(lines);
}

constexpr off_t kGiB = off_t{1} << 30;
constexpr long kMemoryGrowthLimitKiB = 16 * 1024;
constexpr auto kTimeLimit = std::chrono::seconds(10);

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct BoundedRun {
    bool ended = false;  // returned within the time limit
    std::string said;    // what the work returned
    long grownKiB = 0;   // how far its peak resident memory grew
};

// Runs `work` in a child process that is killed after kTimeLimit. Outside
// the address sanitizer (which reserves its shadow memory up front) the
// child may also map at most 512 MiB more than it starts with, so a reader
// that grows without bound ends there instead of taking the machine's
// memory. The child measures how far its own peak resident set grew.
BoundedRun RunBounded(const std::function<std::string()> &work) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (!kAddressSanitizer) {
            std::ifstream statm("/proc/self/statm");
            long pages = 0;
            statm >> pages;
            const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) +
                                 (rlim_t{512} << 20);
            const rlimit space{limit, limit};
            ::setrlimit(RLIMIT_AS, &space);
        }
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        std::string said;
        try {
            said = work();
        } catch (const std::exception &e) {
            said = std::string("exception: ") + e.what();
        }
        ::getrusage(RUSAGE_SELF, &after);
        const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + said;
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(out[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::string report;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    BoundedRun run;
    run.ended = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto newline = report.find('\n');
    if (run.ended && newline != std::string::npos) {
        run.grownKiB = std::stol(report.substr(0, newline));
        run.said = report.substr(newline + 1);
    }
    return run;
}

// Puts `plant` at `path`, with `valid` as the content of a good file.
void Plant(const QString &plant, const std::string &path, const std::string &valid) {
    const auto sized = [&](const std::string &head, off_t size) {
        WriteFile(path, head);
        QCOMPARE(::truncate(path.c_str(), size), 0);
    };
    if (plant == "fifo") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (plant == "directory") {
        QCOMPARE(::mkdir(path.c_str(), 0700), 0);
    } else if (plant == "link to /dev/zero") {
        QCOMPARE(::symlink("/dev/zero", path.c_str()), 0);
    } else if (plant == "1 GiB sparse") {
        sized("", kGiB);
    } else if (plant == "valid, 1 GiB zero tail") {
        sized(valid, kGiB);
    } else {
        QFAIL(qPrintable("unknown plant " + plant));
    }
}

// `text` with a NUL byte inserted at `at`.
std::string WithNul(std::string text, std::size_t at) { return text.insert(at, 1, '\0'); }

std::string Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string all;
    for (const auto &n : names) all += n + " ";
    return all;
}

std::string Listing(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return Sorted(names);
}

}  // namespace

class HostileFilesTest : public QObject {
    Q_OBJECT

private slots:
    void refusedQuicklyWithItsOwnMessage_data() {
        QTest::addColumn<QString>("reader");   // "settings" or "profile"
        QTest::addColumn<QString>("plant");    // what is put at the path
        QTest::addColumn<QByteArray>("text");  // the file's text, when the plant is "text"
        QTest::addColumn<QString>("message");  // %1 stands for the path

        const QString fifo = "the file is a named pipe (FIFO), not a regular file";
        const QString dir = "the file is a directory";
        const QString device = "the file is a character device, not a regular file";
        const QString huge = "the file is 1073741824 bytes long, more than the 65536 bytes allowed";
        const QByteArray none;
        for (const char *reader : {"settings", "profile"}) {
            const QString file = reader == QString("settings") ? "Settings file %1: " : "%1: ";
            const QString end = reader == QString("settings") ? "." : "";
            for (const auto &[plant, what] : {std::pair{"fifo", fifo},
                                              {"directory", dir},
                                              {"link to /dev/zero", device},
                                              {"1 GiB sparse", huge},
                                              {"valid, 1 GiB zero tail", huge}})
                QTest::addRow("%s: %s", reader, plant) << reader << plant << none << file + what + end;
        }

        const std::string field = "\x1b[31m" + std::string(60000, 'x');
        QTest::newRow("settings: huge field with a control byte")
            << "settings" << "text"
            << QByteArray::fromStdString(DeliveredWithLine(26, "\"CPU1 VCore\"," + field + ", 1.5, 3, 1.9, 2.1 "))
            << "Settings file %1, line 26: the flag \"\\x1B[31m" + QString(35, 'x') +
                   "...\" is not a whole number from 0 to 255.";
        QTest::newRow("settings: NUL byte")
            << "settings" << "text"
            << QByteArray::fromStdString(DeliveredWithLine(30, WithNul("\"+12V\", 1, 10.8, 13.2, 11.4, 12.6 ", 22)))
            << "Settings file %1, line 30: the line holds a NUL byte; a settings file is plain text.";
        QTest::newRow("profile: NUL byte")
            << "profile" << "text" << QByteArray::fromStdString(WithNul("fan.cpu = 4500\nfan.cha = 4 500\n", 26))
            << "%1:2: a NUL byte; a board profile is plain text";
        // Bounds the float type holds but a switch to Fahrenheit would not.
        QTest::newRow("settings: bounds of -3e38 and 3e38")
            << "settings" << "text"
            << QByteArray::fromStdString(DeliveredWithLine(64, "\"CPU1 Temperature\", 1,-3e38, 3e38, 60 "))
            << "Settings file %1, line 64: the low bound \"-3e38\" is not a number from -1000000 to 1000000.";
        QTest::newRow("settings: 3e38 in a Fahrenheit section")
            << "settings" << "text"
            << QByteArray::fromStdString(
                   JoinLines([] {
                       auto lines = SplitLines(kDelivered);
                       lines[62] = "F";
                       lines[63] = "\"CPU1 Temperature\", 1, 32, 3e38, 140 ";
                       return lines;
                   }()))
            << "Settings file %1, line 64: the high bound \"3e38\" is not a number from -1799968 to 1800032.";
        QTest::newRow("settings: a volt limit of 3e38")
            << "settings" << "text"
            << QByteArray::fromStdString(DeliveredWithLine(48, "\"CPU1 VCore\", 1, 1.5, 3, 1.9, 3e38 "))
            << "Settings file %1, line 48: the high limit \"3e38\" is not a number from -1000000 to 1000000.";
    }
    void refusedQuicklyWithItsOwnMessage() {
        QFETCH(QString, reader);
        QFETCH(QString, plant);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const bool settings = reader == "settings";
        const std::string path = dir.filePath(settings ? "limtab.dat" : "board.profile").toStdString();
        if (plant == "text") {
            WriteFile(path, text.toStdString());
        } else {
            Plant(plant, path, settings ? kDelivered : "fan.cpu = 4500\n");
        }

        const BoundedRun run = RunBounded([&]() -> std::string {
            if (settings) {
                SettingsModel model;
                const auto r = corvmon::ReadSettings(path, model);
                return r ? "read" : r.error();
            }
            const auto profile = sim::LoadProfileFile(path);
            return profile ? "read" : profile.error();
        });
        QVERIFY2(run.ended, "the read did not end within the time limit, or its process died");
        QCOMPARE(QString::fromStdString(run.said), message.arg(QString::fromStdString(path)));
        QVERIFY2(run.grownKiB < kMemoryGrowthLimitKiB, qPrintable(QString("grew by %1 KiB").arg(run.grownKiB)));
    }

    // The largest values the reader takes survive unit switches both ways,
    // the rows' set-up and saves: every save reads back.
    void largestValuesSurviveUnitSwitchesAndSaves() {
        auto lines = SplitLines(kDelivered);
        lines[47] = "\"CPU1 VCore\", 1,-1000000, 1000000,-1000000, 1000000 ";
        lines[59] = "\"Chassis2 Fan\", 0, 1000000 ";
        for (int row = 63; row < 66; ++row) lines[static_cast<std::size_t>(row)] = "\"T\", 1,-1000000, 1000000, 1000000 ";
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        WriteFile(path, JoinLines(lines));
        SettingsModel model;
        auto read = corvmon::ReadSettings(path, model);
        QVERIFY2(read, WhyNot(read).c_str());

        for (int round = 0; round < 3; ++round) {
            for (const bool celsius : {false, true}) {
                QVERIFY(corvmon::ApplyUnitChoice(model, celsius));
                if (!celsius && round == 0) {
                    QCOMPARE(model.current.TLoBound[0], -1799968.0f);
                    QCOMPARE(model.current.THiBound[0], 1800032.0f);
                }
                for (int ch = 0; ch < corvmon::kTempChannels; ++ch) corvmon::PlanTemperatureRow(model, ch, ".", true);
                for (int ch = 0; ch < corvmon::kVoltChannels; ++ch) corvmon::PlanVoltageRow(model, ch, ".");
                const auto saved = corvmon::WriteSettings(path, model);
                QVERIFY2(saved, WhyNot(saved).c_str());
                SettingsModel again;
                read = corvmon::ReadSettings(path, again);
                QVERIFY2(read, WhyNot(read).c_str());
                // The same to the seven digits the file keeps.
                QCOMPARE(corvmon::FormatSettings(again), corvmon::FormatSettings(model));
            }
        }
    }

    // Where "&Save Setting" writes: through a symbolic link only when the
    // file was read through that very link at start-up and it leads to a
    // regular file of the user's own; a link planted or changed since is
    // replaced itself. Nothing outside is ever written.
    void saveGoesOnlyWhereItShould_data() {
        QTest::addColumn<QString>("atStart");  // "file", "link" (to own.dat beside it), "foreign link"
        QTest::addColumn<QString>("after");    // what changes between the read and the save
        QTest::addColumn<QString>("message");  // "" when the save succeeds; %1 path, %2 own.dat
        QTest::addColumn<QString>("written");  // which file holds the new text: "limtab.dat" or "own.dat"
        QTest::newRow("a link planted after start-up") << "file" << "plant link" << "" << "limtab.dat";
        QTest::newRow("the start-up link") << "link" << "nothing" << "" << "own.dat";
        QTest::newRow("the start-up link, pointed elsewhere since") << "link" << "retarget link" << ""
                                                                    << "limtab.dat";
        QTest::newRow("the start-up link, its file made a link since") << "link" << "own.dat a link" << ""
                                                                       << "limtab.dat";
        QTest::newRow("the start-up link to another user's file")
            << "foreign link" << "nothing"
            << "The settings could not be saved to %1: it is a symbolic link to %2, a file of another "
               "user (uid 65534); nothing was written through it." << "";
        QTest::newRow("a directory put there after start-up")
            << "file" << "directory" << "The settings could not be saved to %1: it is a directory." << "";
        QTest::newRow("a named pipe put there after start-up")
            << "file" << "fifo"
            << "The settings could not be saved to %1: it is a named pipe (FIFO), not a regular file." << "";
    }
    void saveGoesOnlyWhereItShould() {
        QFETCH(QString, atStart);
        QFETCH(QString, after);
        QFETCH(QString, message);
        QFETCH(QString, written);
        if (atStart == "foreign link" && ::geteuid() != 0) QSKIP("giving a file to another user needs root");

        QTemporaryDir dir, elsewhere;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        const std::string own = dir.filePath("own.dat").toStdString();
        const std::string victim = elsewhere.filePath("victim").toStdString();
        WriteFile(victim, "not settings\n");
        if (atStart.contains("link")) {
            WriteFile(own, kDelivered);
            QCOMPARE(::symlink("own.dat", path.c_str()), 0);
            if (atStart == "foreign link") QCOMPARE(::chown(own.c_str(), 65534, 65534), 0);
        } else {
            WriteFile(path, kDelivered);
        }
        SettingsModel model;
        const auto read = corvmon::ReadSettings(path, model);
        QVERIFY(read);
        model.ProductTitle = "Saved";

        if (after == "plant link" || after == "retarget link") {
            QCOMPARE(::unlink(path.c_str()), 0);
            QCOMPARE(::symlink(victim.c_str(), path.c_str()), 0);
        } else if (after == "own.dat a link") {
            QCOMPARE(::unlink(own.c_str()), 0);
            QCOMPARE(::symlink(victim.c_str(), own.c_str()), 0);
        } else if (after == "directory" || after == "fifo") {
            QCOMPARE(::unlink(path.c_str()), 0);
            QCOMPARE(after == "directory" ? ::mkdir(path.c_str(), 0700) : ::mkfifo(path.c_str(), 0600), 0);
        }
        const std::string ownBefore = ReadFile(own);

        const auto r = corvmon::WriteSettings(path, model, *read);
        QCOMPARE(QString::fromStdString(WhyNot(r)),
                 QString(message).replace("%1", QString::fromStdString(path))
                     .replace("%2", QString::fromStdString(own)));
        QCOMPARE(ReadFile(victim), std::string("not settings\n"));
        const std::string text = corvmon::FormatSettings(model);
        if (written == "own.dat") {
            QCOMPARE(ReadFile(own), text);
            QVERIFY(fs::is_symlink(path));
        } else if (written == "limtab.dat") {
            QVERIFY(fs::is_regular_file(fs::symlink_status(path)));
            QCOMPARE(ReadFile(path), text);
            if (atStart.contains("link")) QCOMPARE(ReadFile(own), ownBefore);
        } else {
            QCOMPARE(ReadFile(own), ownBefore);
        }
        QCOMPARE(Listing(dir.path().toStdString()),
                 Sorted(atStart.contains("link") ? std::vector<std::string>{"limtab.dat", "own.dat"}
                                          : std::vector<std::string>{"limtab.dat"}));
    }

    // What a read found holds for its own path only: a save to another
    // path whose link leads to the very same file is not written through
    // on the strength of it; that link is replaced itself.
    void originOfAnotherPathWritesThroughNoLink() {
        QTemporaryDir dir;
        const std::string own = dir.filePath("own.dat").toStdString();
        const std::string readPath = dir.filePath("read.dat").toStdString();
        const std::string savePath = dir.filePath("limtab.dat").toStdString();
        WriteFile(own, kDelivered);
        QCOMPARE(::symlink("own.dat", readPath.c_str()), 0);
        QCOMPARE(::symlink("own.dat", savePath.c_str()), 0);
        SettingsModel model;
        const auto read = corvmon::ReadSettings(readPath, model);
        QVERIFY2(read, WhyNot(read).c_str());
        QVERIFY(read->file.link);
        model.ProductTitle = "Saved";

        const auto saved = corvmon::WriteSettings(savePath, model, *read);
        QVERIFY2(saved, WhyNot(saved).c_str());
        QVERIFY(fs::is_regular_file(fs::symlink_status(savePath)));
        QCOMPARE(ReadFile(savePath), corvmon::FormatSettings(model));
        QCOMPARE(ReadFile(own), kDelivered);
        // Through the path it was read from, the same origin writes through.
        QVERIFY(corvmon::WriteSettings(readPath, model, *read));
        QVERIFY(fs::is_symlink(readPath));
        QCOMPARE(ReadFile(own), corvmon::FormatSettings(model));
    }
    // Saves killed before their last step leave a hidden temporary file of
    // this program's own naming behind; the next save removes those that
    // are old enough, regular and the user's own. Anything else is kept:
    // backups and other writers' files of any naming, and a temporary file
    // young enough to belong to a save still running.
    void saveRemovesOnlyItsOwnStaleTemporaryFiles() {
        QTemporaryDir dir, elsewhere;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        WriteFile(path, kDelivered);
        const auto at = [&](const char *name) { return dir.filePath(name).toStdString(); };
        const auto age = [](const std::string &file, std::chrono::seconds seconds) {
            const timespec then{std::time(nullptr) - static_cast<std::time_t>(seconds.count()), 0};
            const timespec times[2] = {then, then};
            return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
        };
        const auto stale = platform::kStaleReplacementAge + std::chrono::seconds(60);
        std::vector<std::string> kept{"limtab.dat"};
        for (const char *name : {"limtab.dat.backup", "limtab.dat.tmp001", "limtab.dat.a1B2c3", "limtab.dat.bak",
                                 ".limtab.dat.corvane-a1B2c", ".other.dat.corvane-a1B2c3",
                                 ".limtab.dat.corvane-Young1"}) {
            WriteFile(at(name), "left over");
            if (std::string(name) != ".limtab.dat.corvane-Young1") QVERIFY(age(at(name), stale));
            kept.push_back(name);
        }
        // Its own naming, old enough, but not a regular file of the user's own.
        QCOMPARE(::mkdir(at(".limtab.dat.corvane-Dir123").c_str(), 0700), 0);
        QVERIFY(age(at(".limtab.dat.corvane-Dir123"), stale));
        const std::string outside = elsewhere.filePath("outside").toStdString();
        WriteFile(outside, "kept");
        QCOMPARE(::symlink(outside.c_str(), at(".limtab.dat.corvane-Lnk123").c_str()), 0);
        QVERIFY(age(at(".limtab.dat.corvane-Lnk123"), stale));
        kept.insert(kept.end(), {".limtab.dat.corvane-Dir123", ".limtab.dat.corvane-Lnk123"});
        if (::geteuid() == 0) {
            WriteFile(at(".limtab.dat.corvane-Uid999"), "another user's");
            QCOMPARE(::chown(at(".limtab.dat.corvane-Uid999").c_str(), 65534, 65534), 0);
            QVERIFY(age(at(".limtab.dat.corvane-Uid999"), stale));
            kept.push_back(".limtab.dat.corvane-Uid999");
        }
        // Left by killed saves.
        for (const char *name : {".limtab.dat.corvane-a1B2c3", ".limtab.dat.corvane-ZZZZZZ"}) {
            WriteFile(at(name), "left over");
            QVERIFY(age(at(name), stale));
        }

        SettingsModel model;
        QVERIFY(corvmon::ReadSettings(path, model));
        QVERIFY(corvmon::WriteSettings(path, model));
        QCOMPARE(Listing(dir.path().toStdString()), Sorted(kept));
        QCOMPARE(ReadFile(outside), std::string("kept"));
        QCOMPARE(ReadFile(at(".limtab.dat.corvane-Young1")), std::string("left over"));
    }
};

QTEST_APPLESS_MAIN(HostileFilesTest)
#include "hostile_files_test.moc"
