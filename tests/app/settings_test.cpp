// The settings file: number text, field rules, round trips, section order,
// the failure messages and a save that cannot complete.
#include <sys/resource.h>

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings.h"
#include "result_text.h"
#include "settings_text.h"

using corvmon::SettingsModel;

namespace {

using settingstest::JoinLines;
using settingstest::ReadFile;
using settingstest::SplitLines;
using apptest::WhyNot;
using settingstest::WriteFile;

const std::string kDelivered = ReadFile(LIMTAB_DAT);

// A model with a value in every field, different between the two sets.
SettingsModel SampleModel() {
    SettingsModel m;
    m.ProductTitle = "Title, with a comma";
    m.NoticeText = "Notice";
    m.TitleExtra = "Extra";
    for (int slot : corvmon::kFileWarnSlots) m.WarnText[slot] = "warning " + std::to_string(slot);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17, 18, 19})
        m.ChannelName[i] = "name " + std::to_string(i) + ", part";
    m.VoltHeading = "Volts";
    m.ColumnHeading = "Columns";
    m.FanHeading = "Fans";
    m.TempHeading = "Temps";
    for (int ch = 0; ch < 7; ++ch) {
        m.current.VFlag[ch] = static_cast<std::uint8_t>(ch * 40);
        m.current.VLoBound[ch] = -13.2f + static_cast<float>(ch);
        m.current.VHiBound[ch] = std::array{3.63f, 7.26f, 10.89f, 14.52f, 18.15f, 21.78f, 25.41f}[ch];
        m.current.VLoLimit[ch] = 0.125f * static_cast<float>(ch);
        m.current.VHiLimit[ch] = 1234.567f;
        m.defaults.VFlag[ch] = static_cast<std::uint8_t>(255 - ch);
        m.defaults.VLoBound[ch] = 1.5f;
        m.defaults.VHiBound[ch] = 3.0f;
        m.defaults.VLoLimit[ch] = 1.9f;
        m.defaults.VHiLimit[ch] = std::array{2.1f, 2.11f, 2.12f, 2.13f, 2.14f, 2.15f, 2.16f}[ch];
    }
    for (int ch = 0; ch < 4; ++ch) {
        m.current.FanFlag[ch] = 1;
        m.current.FanLoLimit[ch] = 2976.0f + static_cast<float>(ch);
        m.defaults.FanFlag[ch] = 0;
        m.defaults.FanLoLimit[ch] = 3000.0f;
    }
    for (int ch = 0; ch < 3; ++ch) {
        m.current.TFlag[ch] = 2;
        m.current.TLoBound[ch] = 50.0f;
        m.current.TLoLimit[ch] = 50.0f;
        m.current.THiBound[ch] = 212.0f;
        m.current.THiLimit[ch] = 140.4f;
        m.defaults.TFlag[ch] = 3;
        m.defaults.TLoBound[ch] = 10.0f;
        m.defaults.TLoLimit[ch] = 10.0f;
        m.defaults.THiBound[ch] = 100.0f;
        m.defaults.THiLimit[ch] = 60.0f;
    }
    m.current.TempUnit = "F";
    m.defaults.TempUnit = "C";
    return m;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void numberText_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << 2.97f << " 2.97";
        QTest::newRow("whole") << 1.0f << " 1";
        QTest::newRow("negative") << -12.6f << "-12.6";
        QTest::newRow("zero") << 0.0f << " 0";
        QTest::newRow("negative zero") << -0.0f << " 0";
        QTest::newRow("below one") << 0.5f << " 0.5";
        QTest::newRow("negative below one") << -0.25f << "-0.25";
        QTest::newRow("seven digits") << 3.14159265f << " 3.141593";
        QTest::newRow("seven digits whole") << 1234567.0f << " 1234567";
        QTest::newRow("eight digits round") << 12345678.0f << " 12345680";
        QTest::newRow("large, no exponent") << 1e10f << " 10000000000";
        QTest::newRow("small, no exponent") << 1e-8f << " 0.00000001";
        QTest::newRow("trailing zeros go") << 100.0f << " 100";
        QTest::newRow("rpm") << 8160.0f << " 8160";
    }
    void numberText() {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(corvmon::NumberText(value)), text);
    }

    void numberTextWhole() {
        QCOMPARE(corvmon::NumberText(std::int32_t{4500}), std::string(" 4500"));
        QCOMPARE(corvmon::NumberText(std::int32_t{-1}), std::string("-1"));
        QCOMPARE(corvmon::NumberText(std::int32_t{12345678}), std::string(" 12345678"));
    }

    void parseNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<float>("value");
        QTest::newRow("blanks around") << " 2.97 " << true << 2.97f;
        QTest::newRow("negative") << "-13.2" << true << -13.2f;
        QTest::newRow("plus") << "+5" << true << 5.0f;
        QTest::newRow("no leading zero") << ".5" << true << 0.5f;
        QTest::newRow("leading zero") << "0.5" << true << 0.5f;
        QTest::newRow("exponent") << "1e2" << true << 100.0f;
        QTest::newRow("word") << "abc" << false << 0.0f;
        QTest::newRow("empty") << "" << false << 0.0f;
        QTest::newRow("two points") << "1.2.3" << false << 0.0f;
        QTest::newRow("comma point") << "2,97" << false << 0.0f;
        QTest::newRow("trailing text") << "12V" << false << 0.0f;
        QTest::newRow("nan") << "nan" << false << 0.0f;
        QTest::newRow("inf") << "inf" << false << 0.0f;
        QTest::newRow("hex") << "0x10" << false << 0.0f;
        QTest::newRow("beyond float") << "1e39" << false << 0.0f;
        QTest::newRow("two signs") << "+-1" << false << 0.0f;
    }
    void parseNumber() {
        QFETCH(QString, field);
        QFETCH(bool, converts);
        QFETCH(float, value);
        const auto parsed = corvmon::ParseNumber(field.toStdString());
        QCOMPARE(parsed.ok(), converts);
        if (converts) QCOMPARE(*parsed, value);
    }

    // The delivered file is exactly what the writer makes of it.
    void deliveredFileIsWrittenBackUnchanged() {
        SettingsModel m;
        const auto r = corvmon::ParseSettings(kDelivered, "limtab.dat", m);
        QVERIFY2(r, WhyNot(r).c_str());
        QCOMPARE(corvmon::FormatSettings(m), kDelivered);
        QCOMPARE(m.WarnText[47], std::string("Chassis2 fan is not turning"));
        QCOMPARE(m.ChannelName[6], std::string("1.5V"));
        QCOMPARE(m.current.VLoLimit[5], -12.6f);
        QCOMPARE(m.current.TLoLimit[0], m.current.TLoBound[0]);
    }

    void writeThenReadGivesTheSameModel() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        const SettingsModel written = SampleModel();
        const auto w = corvmon::WriteSettings(path, written);
        QVERIFY2(w, WhyNot(w).c_str());
        SettingsModel read;
        const auto r = corvmon::ReadSettings(path, read);
        QVERIFY2(r, WhyNot(r).c_str());
        QVERIFY(read == written);

        const std::string text = ReadFile(path);
        const auto lines = SplitLines(text);
        QCOMPARE(lines.size(), std::size_t{66});
        QCOMPARE(text.substr(text.size() - 2), std::string("\r\n"));
        QCOMPARE(lines[0], std::string("[Title]"));
        QCOMPARE(lines[22], std::string("[Default]"));
        QCOMPARE(lines[44], std::string("[Current]"));
        // A record, character by character: quoted name, numbers, one blank.
        QCOMPARE(lines[25], std::string("\"name 0, part\", 255, 1.5, 3, 1.9, 2.1 "));
        QCOMPARE(lines[47], std::string("\"name 0, part\", 0,-13.2, 3.63, 0, 1234.567 "));
    }

    // What the reader made of a file writes back so that it reads the same:
    // a name holding a double quote (read from a bare field) and a quoted
    // warning text with a comma and blanks at its ends.
    void readAndSavedUnchangedReadsBackTheSame() {
        std::vector<std::string> lines = SplitLines(kDelivered);
        lines[4] = "  \"  CPU1 core voltage, out of limits  \"";
        lines[47] = "CPU\"1\" VCore, 1, 1.5, 3, 1.9, 2.1 ";
        SettingsModel first;
        QVERIFY(corvmon::ParseSettings(JoinLines(lines), "f", first));
        QCOMPARE(first.WarnText[0], std::string("  CPU1 core voltage, out of limits  "));
        QCOMPARE(first.ChannelName[0], std::string("CPU\"1\" VCore"));

        const std::string saved = corvmon::FormatSettings(first);
        SettingsModel second;
        const auto r = corvmon::ParseSettings(saved, "f", second);
        QVERIFY2(r, WhyNot(r).c_str());
        QVERIFY(second == first);
        QCOMPARE(SplitLines(saved)[4], std::string("\"  CPU1 core voltage, out of limits  \""));
        QCOMPARE(SplitLines(saved)[25], std::string("CPU\"1\" VCore, 1, 1.5, 3, 1.9, 2.1 "));
        QCOMPARE(SplitLines(saved)[5], SplitLines(kDelivered)[5]);  // plain texts stay bare
    }

    void titleLineIsAlwaysWrittenAsTitle() {
        std::vector<std::string> lines = SplitLines(kDelivered);
        lines[0] = "[Something else]";
        SettingsModel m;
        QVERIFY(corvmon::ParseSettings(JoinLines(lines), "f", m));
        QCOMPARE(SplitLines(corvmon::FormatSettings(m))[0], std::string("[Title]"));
    }

    void sectionsInEitherOrder() {
        std::vector<std::string> lines = SplitLines(kDelivered);
        // Make the sets differ, then swap the two 22-line sections.
        lines[44 + 3] = "\"CPU1 VCore\", 1, 1.4, 3.1, 1.8, 2.2 ";
        std::vector<std::string> swapped(lines.begin(), lines.begin() + 22);
        swapped.insert(swapped.end(), lines.begin() + 44, lines.end());
        swapped.insert(swapped.end(), lines.begin() + 22, lines.begin() + 44);
        SettingsModel usual, reversed;
        QVERIFY(corvmon::ParseSettings(JoinLines(lines), "f", usual));
        QVERIFY(corvmon::ParseSettings(JoinLines(swapped), "f", reversed));
        QVERIFY(usual == reversed);
        QCOMPARE(usual.current.VLoBound[0], 1.4f);
        QCOMPARE(usual.defaults.VLoBound[0], 1.5f);
    }

    void headerDifferingInCaseIsTheCurrentSection_data() {
        QTest::addColumn<QString>("header");
        QTest::newRow("lower case") << "[default]";
        QTest::newRow("trailing blank") << "[Default] ";
        QTest::newRow("no brackets") << "Default";
    }
    void headerDifferingInCaseIsTheCurrentSection() {
        QFETCH(QString, header);
        std::vector<std::string> lines = SplitLines(kDelivered);
        lines[22] = header.toStdString();
        lines[44 + 3] = "\"CPU1 VCore\", 1, 1.4, 3.1, 1.8, 2.2 ";
        SettingsModel m;
        QVERIFY(corvmon::ParseSettings(JoinLines(lines), "f", m));
        // Both sections went into the current set (the second one wins);
        // the defaults stay empty.
        QCOMPARE(m.current.VLoBound[0], 1.4f);
        QCOMPARE(m.defaults.VLoBound[0], 0.0f);
        QCOMPARE(m.defaults.VFlag[0], std::uint8_t{0});
        QCOMPARE(m.defaults.TempUnit, std::string());
    }

    void lineFeedOnlyReadsLikeCrLf() {
        SettingsModel crlf, lf;
        QVERIFY(corvmon::ParseSettings(kDelivered, "f", crlf));
        const auto r = corvmon::ParseSettings(JoinLines(SplitLines(kDelivered), "\n"), "f", lf);
        QVERIFY2(r, WhyNot(r).c_str());
        QVERIFY(crlf == lf);
        // Without a line end after the last line as well.
        std::string noLastEnd = JoinLines(SplitLines(kDelivered), "\n");
        noLastEnd.pop_back();
        SettingsModel last;
        QVERIFY(corvmon::ParseSettings(noLastEnd, "f", last));
        QVERIFY(last == crlf);
    }

    // The default set keeps its own unit and values across a unit switch,
    // a save and a load of the defaults.
    void defaultSectionKeepsItsOwnUnit() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        SettingsModel m;
        QVERIFY(corvmon::ParseSettings(kDelivered, "f", m));
        // What the unit switch does to the current set.
        m.current.TempUnit = "F";
        for (int ch = 0; ch < 3; ++ch) {
            m.current.TLoBound[ch] = m.current.TLoBound[ch] * 9 / 5 + 32;
            m.current.THiBound[ch] = m.current.THiBound[ch] * 9 / 5 + 32;
            m.current.TLoLimit[ch] = m.current.TLoBound[ch];
            m.current.THiLimit[ch] = m.current.THiLimit[ch] * 9 / 5 + 32;
        }
        for (int ch = 0; ch < 7; ++ch) m.current.VHiLimit[ch] += 0.05f;
        QVERIFY(corvmon::WriteSettings(path, m));
        const auto lines = SplitLines(ReadFile(path));
        QCOMPARE(lines[22 + 18], std::string("C"));
        QCOMPARE(lines[44 + 18], std::string("F"));
        QCOMPARE(lines[22 + 19], std::string("\"CPU1 Temperature\", 1, 0, 100, 60 "));
        QCOMPARE(lines[44 + 19], std::string("\"CPU1 Temperature\", 1, 32, 212, 140 "));

        SettingsModel again;
        QVERIFY(corvmon::ReadSettings(path, again));
        corvmon::LoadDefaults(again);
        SettingsModel delivered;
        QVERIFY(corvmon::ParseSettings(kDelivered, "f", delivered));
        QVERIFY(again == delivered);  // all seven voltages, the unit and the temperatures
    }

    void loadDefaultsLeavesTextsAndDefaults() {
        SettingsModel m = SampleModel();
        const SettingsModel before = m;
        corvmon::LoadDefaults(m);
        QCOMPARE(m.current.VHiLimit[6], before.defaults.VHiLimit[6]);  // the 1.5V row too
        QCOMPARE(m.current.TLoLimit[2], before.defaults.TLoBound[2]);
        QCOMPARE(m.current.TempUnit, std::string("C"));
        QCOMPARE(m.current.FanLoLimit[3], 3000.0f);
        QCOMPARE(m.current.TFlag[1], std::uint8_t{3});
        QCOMPARE(m.WarnText, before.WarnText);
        QCOMPARE(m.ProductTitle, before.ProductTitle);
        QCOMPARE(m.defaults.VHiLimit, before.defaults.VHiLimit);
    }

    // Fields run through commas and line ends alike: two texts on one
    // line fill two slots, and everything after moves up by one.
    void commaInWarningTextShiftsLaterFields() {
        std::vector<std::string> lines = SplitLines(kDelivered);
        lines[20] = lines[20] + "," + lines[21];  // slots 46 and 47 on one line
        lines.erase(lines.begin() + 21);
        SettingsModel m;
        const auto r = corvmon::ParseSettings(JoinLines(lines), "f", m);
        QVERIFY2(r, WhyNot(r).c_str());
        QCOMPARE(m.WarnText[46], std::string("Chassis2 fan is slower than its limit"));
        QCOMPARE(m.WarnText[47], std::string("Chassis2 fan is not turning"));

        // A comma inside one text pushes the rest of the file one field on,
        // and the reader then meets a name where it needs a flag.
        lines = SplitLines(kDelivered);
        lines[6] = "+3.3V supply, out of limits";
        SettingsModel shifted;
        const auto bad = corvmon::ParseSettings(JoinLines(lines), "limtab.dat", shifted);
        QVERIFY(!bad);
        QCOMPARE(QString::fromStdString(bad.error()),
                 QString("Settings file limtab.dat, line 26: the flag \"CPU1 VCore\" is not a whole "
                         "number from 0 to 255."));
    }

    void failures_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("keepLines");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty file") << -1 << "" << 0
            << "line 1: the file ends here, but it must have 66 lines.";
        QTest::newRow("65 lines") << -1 << "" << 65
            << "line 66: the file ends here, but it must have 66 lines.";
        QTest::newRow("title block only") << -1 << "" << 4
            << "line 5: the file ends here, but it must have 66 lines.";
        QTest::newRow("number does not convert") << 30 << "\"+12V\", 1, 10.8, 13.2, 11.4, abc " << 66
            << "line 30: the high limit \"abc\" is not a number.";
        QTest::newRow("decimal comma") << 48 << "\"+3.3V\", 1, 2,97, 3.63, 3.14, 3.47 " << 66
            << "line 49: the flag \"CPU2 VCore\" is not a whole number from 0 to 255.";
        QTest::newRow("flag above 255") << 37 << "\"CPU1 Fan\", 256, 3000 " << 66
            << "line 37: the flag \"256\" is not a whole number from 0 to 255.";
        QTest::newRow("negative flag") << 64 << "\"CPU1 Temperature\",-1, 0, 100, 60 " << 66
            << "line 64: the flag \"-1\" is not a whole number from 0 to 255.";
        QTest::newRow("fractional flag") << 26 << "\"CPU1 VCore\", 1.5, 1.5, 3, 1.9, 2.1 " << 66
            << "line 26: the flag \"1.5\" is not a whole number from 0 to 255.";
        QTest::newRow("empty number") << 37 << "\"CPU1 Fan\", 1, " << 66
            << "line 37: the low limit \"\" is not a number.";
        QTest::newRow("unclosed quote") << 38 << "\"CPU2 Fan, 1, 3000 " << 66
            << "line 38: a quoted field has no closing quote on its line.";
    }
    void failures() {
        QFETCH(int, line);
        QFETCH(QString, replacement);
        QFETCH(int, keepLines);
        QFETCH(QString, message);
        std::vector<std::string> lines = SplitLines(kDelivered);
        if (line > 0) lines[static_cast<std::size_t>(line - 1)] = replacement.toStdString();
        lines.resize(static_cast<std::size_t>(keepLines));
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        WriteFile(path, JoinLines(lines));
        SettingsModel m = SampleModel();
        const auto r = corvmon::ReadSettings(path, m);
        QVERIFY(!r);
        QCOMPARE(QString::fromStdString(r.error()),
                 QString::fromStdString("Settings file " + path + ", ") + message);
        QVERIFY(m == SampleModel());  // a failed read changes nothing
    }

    void missingFile() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        SettingsModel m;
        const auto r = corvmon::ReadSettings(path, m);
        QVERIFY(!r);
        QCOMPARE(r.error(), "Settings file " + path +
                                ": the file cannot be opened (No such file or directory).");
    }

    // The directory cannot take a file (its "parent" is a regular file):
    // the save fails with a message and nothing changes.
    void saveWhereNoFileCanBeCreated() {
        QTemporaryDir dir;
        const std::string blocker = dir.filePath("plain-file").toStdString();
        WriteFile(blocker, "x");
        const std::string path = blocker + "/limtab.dat";
        const auto r = corvmon::WriteSettings(path, SampleModel());
        QVERIFY(!r);
        QCOMPARE(r.error(), "The settings could not be saved to " + path +
                                ": cannot create a file there (Not a directory).");
        QCOMPARE(ReadFile(blocker), std::string("x"));
    }

    // A disk that fills up in the middle of the save: the old file stays
    // whole and no temporary file is left behind.
    void saveThatRunsOutOfSpaceKeepsTheOldFile() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        WriteFile(path, kDelivered);

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 512;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto r = corvmon::WriteSettings(path, SampleModel());
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);

        QVERIFY(!r);
        QCOMPARE(r.error(), "The settings could not be saved to " + path +
                                ": cannot write the file (File too large).");
        QCOMPARE(ReadFile(path), kDelivered);
        QCOMPARE(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                               std::filesystem::directory_iterator{}),
                 std::ptrdiff_t{1});
    }

    void saveKeepsThePermissionsAndRefusesNonFiniteValues() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("limtab.dat").toStdString();
        WriteFile(path, kDelivered);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
        QVERIFY(corvmon::WriteSettings(path, SampleModel()));
        QCOMPARE(std::filesystem::status(path).permissions(),
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read);

        SettingsModel broken = SampleModel();
        broken.current.THiLimit[0] = INFINITY;
        const std::string before = ReadFile(path);
        QVERIFY(!corvmon::WriteSettings(path, broken));
        QCOMPARE(ReadFile(path), before);
    }
};

QTEST_APPLESS_MAIN(SettingsTest)
#include "settings_test.moc"
