// The user's sensors.conf: read as far as it is valid with a message naming
// the file and line for each problem, written back atomically with every
// line it does not change (comments, unknown keys, lines it could not
// read) kept, and seen by a second process at its next look.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "user_settings.h"

namespace {

using namespace corvane::sensors;
namespace fs = std::filesystem;

const char *const kFile = "/home/u/.config/corvane/sensors.conf";

std::string Joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
}

TEST(SettingsDocument, ReadsEverySetting) {
    std::vector<std::string> problems;
    const SettingsDocument doc = SettingsDocument::Parse(
        "# mine\n"
        "[platform_coretemp_0/temp2]\n"
        "name = CPU core 0\n"
        "Hidden = YES\n"
        "low = -5\n"
        "high = +85.5\n"
        "hold = 2.5\n"
        "hysteresis = 1e0\r\n"
        "\n"
        "  [ 0000:00:01_2_0000:01:00_0/temp1 ]  \n"
        "name = \"  NVMe \\\"Composite\\\" \\\\ drive  \"\n",
        kFile, &problems);
    EXPECT_EQ(Joined(problems), "");
    const UserSettings *core = doc.Find("platform_coretemp_0/temp2");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(*core, (UserSettings{.name = "CPU core 0", .hidden = true, .low = -5, .high = 85.5,
                                   .holdSeconds = 2.5, .hysteresis = 1}));
    const UserSettings *nvme = doc.Find("0000:00:01_2_0000:01:00_0/temp1");
    ASSERT_NE(nvme, nullptr);
    EXPECT_EQ(nvme->name, "  NVMe \"Composite\" \\ drive  ");
}

// Each bad input: the message (file and line), and what is still read.
TEST(SettingsDocument, BadInputIsReportedAndTheRestRead) {
    const std::string longName(10 * 1024, 'n');
    const struct {
        const char *what;
        std::string text;
        std::string problem;        // expected in the messages ("" for none)
        UserSettings settings;      // of the one sensor "platform_x_0/temp1"
    } cases[] = {
        {"garbage", "[platform_x_0/temp1]\n\x01\x02 garbage\nhigh = 70\n",
         ":2: not a setting (key = value):    garbage", {.high = 70}},
        {"a bad number", "[platform_x_0/temp1]\nhigh = hot\nlow = 5\n",
         ":2: high = hot: not a number", {.low = 5}},
        {"a comma decimal", "[platform_x_0/temp1]\nhigh = 85,5\n",
         ":2: high = 85,5: not a number (write a point: 1.5)", {}},
        {"a huge number", "[platform_x_0/temp1]\nhigh = 1e400\n",
         ":2: high = 1e400: the number is too large", {}},
        {"not finite", "[platform_x_0/temp1]\nhigh = inf\nlow = nan\n",
         ":2: high = inf: not a finite number", {}},
        {"beyond what the sensor reads", "[platform_x_0/temp1]\nhigh = 1e300\nlow = 10\n",
         ":2: high = 1e300: high 1e+300 is beyond what a temperature sensor reads (-70 to 200 \u00B0C)",
         {.low = 10}},
        {"an inverted pair", "[platform_x_0/temp1]\nlow = 90\nhigh = 80\nhold = 3\n",
         ":1: [platform_x_0/temp1]: low 90 is not below high 80; both are ignored",
         {.holdSeconds = 3}},
        {"a hold beyond an hour", "[platform_x_0/temp1]\nhold = 99999\n",
         ":2: hold = 99999: hold 99999 is not 0 to 3600 seconds", {}},
        {"a negative hysteresis", "[platform_x_0/temp1]\nhysteresis = -1\n",
         ":2: hysteresis = -1: hysteresis -1 is not 0 or more", {}},
        {"not yes or no", "[platform_x_0/temp1]\nhidden = maybe\n",
         ":2: hidden = maybe: not yes or no", {}},
        {"a 10 KB name", "[platform_x_0/temp1]\nname = " + longName + "\n",
         ":2: name: the name is 10240 bytes long; its first 128 are taken",
         {.name = std::string(128, 'n')}},
        {"a long name cut on a whole character",
         "[platform_x_0/temp1]\nname = " + std::string(127, 'n') + "\u00B0C\n",
         ":2: name: the name is 130 bytes long; its first 127 are taken",
         {.name = std::string(127, 'n')}},
        {"a quote left open", "[platform_x_0/temp1]\nname = \"CPU\n",
         ":2: name: the name's closing quote is missing", {.name = "CPU"}},
        {"text after the quote", "[platform_x_0/temp1]\nname = \"CPU\" core\n",
         ":2: name: text after the name's closing quote is ignored", {.name = "CPU"}},
        {"a tab in a name", "[platform_x_0/temp1]\nname = a\tb\n", "", {.name = "a b"}},
        {"an empty name is the label", "[platform_x_0/temp1]\nname =\nhigh = 70\n", "",
         {.high = 70}},
        {"a NUL byte", "[platform_x_0/temp1]\nhigh = 7" + std::string(1, '\0') + "0\nlow = 1\n",
         ":2: the line holds a NUL byte; it is kept but not read", {.low = 1}},
        {"an unknown key", "[platform_x_0/temp1]\ncolour = red\nhigh = 70\n",
         ":2: unknown key 'colour' (kept)", {.high = 70}},
        {"a setting outside a section", "high = 70\n[platform_x_0/temp1]\nlow = 1\n",
         ":1: a setting outside a section: high = 70", {.low = 1}},
        {"a section that is no sensor key",
         "[hwmon2]\nhigh = 70\n[platform_x_0/temp1]\nlow = 1\n",
         ":1: [hwmon2] is not a sensor key (chip/feature, such as platform_coretemp_0/temp2)",
         {.low = 1}},
        {"a header left open", "[platform_x_0/temp1\nlow = 1\n",
         ":1: not a section header (no closing ']'): [platform_x_0/temp1", {}},
        {"a section twice", "[platform_x_0/temp1]\nlow = 1\n[platform_x_0/temp1]\nhigh = 9\n",
         ":3: [platform_x_0/temp1] appears again (first at line 1); its settings add to it",
         {.low = 1, .high = 9}},
        {"a fan limit below 0", "[platform_x_0/fan1]\nlow = -1\n",
         ":2: low = -1: low -1 is beyond what a fan sensor reads", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems;
        const SettingsDocument doc = SettingsDocument::Parse(c.text, kFile, &problems);
        if (c.problem.empty()) {
            EXPECT_EQ(Joined(problems), "");
        } else {
            ASSERT_FALSE(problems.empty());
            EXPECT_EQ(problems[0].rfind(std::string(kFile) + c.problem, 0), 0u) << problems[0];
            // One line, bounded, whatever the input held.
            EXPECT_EQ(problems[0].find('\n'), std::string::npos);
            EXPECT_LT(problems[0].size(), 300u);
        }
        const UserSettings *got = doc.Find("platform_x_0/temp1");
        EXPECT_EQ(got != nullptr ? *got : UserSettings{}, c.settings);
    }
}

TEST(SettingsDocument, WritingKeepsWhatItDoesNotChange) {
    const std::string text =
        "# my notes\n"
        "[platform_coretemp_0/temp2]\n"
        "; the hot one\n"
        "name = Core 0\n"
        "colour = red\n"
        "high = eighty\n"
        "low = 10\n"
        "\n"
        "[hwmon9]\n"
        "whatever = 1\n";
    std::vector<std::string> problems;
    SettingsDocument doc = SettingsDocument::Parse(text, kFile, &problems);
    EXPECT_EQ(problems.size(), 3u) << Joined(problems);
    EXPECT_EQ(doc.Format(), text) << "nothing changed: the same text";

    UserSettings s = *doc.Find("platform_coretemp_0/temp2");
    s.high = 85;                         // replaces the line it could not read, in place
    s.low.reset();                       // its line goes
    s.name = "Core \"zero\"\nsecond";    // one line, quoted
    doc.Set("platform_coretemp_0/temp2", s);
    doc.Set("platform_it87_2624/fan1", {.low = 600, .holdSeconds = 0});
    const std::string written = doc.Format();
    EXPECT_EQ(written,
              "# my notes\n"
              "[platform_coretemp_0/temp2]\n"
              "; the hot one\n"
              "name = \"Core \\\"zero\\\" second\"\n"
              "colour = red\n"
              "high = 85\n"
              "\n"
              "[hwmon9]\n"
              "whatever = 1\n"
              "\n"
              "[platform_it87_2624/fan1]\n"
              "low = 600\n"
              "hold = 0\n");
    std::vector<std::string> again;
    const SettingsDocument reread = SettingsDocument::Parse(written, kFile, &again);
    EXPECT_EQ(*reread.Find("platform_coretemp_0/temp2"), doc.settings().at("platform_coretemp_0/temp2"));
    EXPECT_EQ(*reread.Find("platform_it87_2624/fan1"), (UserSettings{.low = 600, .holdSeconds = 0}));

    // Back to the defaults: a section left empty goes, one with other lines stays.
    doc.Set("platform_coretemp_0/temp2", {});
    doc.Set("platform_it87_2624/fan1", {});
    EXPECT_EQ(doc.Format(),
              "# my notes\n"
              "[platform_coretemp_0/temp2]\n"
              "; the hot one\n"
              "colour = red\n"
              "high = eighty\n"
              "\n"
              "[hwmon9]\n"
              "whatever = 1\n");
}

TEST(SettingsFile, LoadSaveAndASecondProcess) {
    testsupport::TempDir dir;
    const std::string path = (dir / "config/corvane/sensors.conf").string();

    SettingsFile mine(path);
    auto loaded = mine.Load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->empty()) << "a missing file is no settings and no problem";
    EXPECT_FALSE(mine.Changed());

    // Refused before it reaches the file.
    EXPECT_FALSE(mine.Set("platform_coretemp_0/temp2", Kind::Temperature, {.high = 900}));
    EXPECT_FALSE(mine.Set("platform_coretemp_0/temp2", Kind::Fan, {.high = 90}));
    const auto refused = mine.Set("platform_coretemp_0/temp2", Kind::Temperature,
                                  {.low = 50, .high = 40});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "sensor platform_coretemp_0/temp2: low 50 is not below high 40");

    ASSERT_TRUE(mine.Set("platform_coretemp_0/temp2", Kind::Temperature,
                         {.name = "CPU", .high = 85}));
    const auto saved = mine.Save();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all)
        << "the directory it made is the user's alone";
    EXPECT_FALSE(mine.Changed()) << "its own save is no change";

    // A second process sees the change at its next look, and its own save
    // keeps the first one's settings.
    SettingsFile other(path);
    ASSERT_TRUE(other.Load());
    EXPECT_EQ(other.Find("platform_coretemp_0/temp2")->high, 85);
    ASSERT_TRUE(mine.Set("platform_coretemp_0/temp2", Kind::Temperature,
                         {.name = "CPU", .high = 80}));
    ASSERT_TRUE(mine.Save());
    EXPECT_TRUE(other.Changed());
    ASSERT_TRUE(other.Set("platform_coretemp_0/temp3", Kind::Temperature, {.hidden = true}));
    ASSERT_TRUE(other.Save());
    SettingsFile third(path);
    ASSERT_TRUE(third.Load());
    EXPECT_EQ(third.Find("platform_coretemp_0/temp2")->high, 80);
    EXPECT_TRUE(third.Find("platform_coretemp_0/temp3")->hidden);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(SettingsFile, AFileThatCannotBeReadIsSaidAndKeepsTheSettings) {
    testsupport::TempDir dir;
    const std::string path = (dir / "sensors.conf").string();
    dir.Write("sensors.conf", "[platform_x_0/temp1]\nhigh = 70\n");
    SettingsFile file(path);
    ASSERT_TRUE(file.Load());
    ASSERT_NE(file.Find("platform_x_0/temp1"), nullptr);

    // Replaced by a named pipe: refused without waiting, named.
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto fifo = file.Load();
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().rfind(path + ": the file is a named pipe", 0), 0u) << fifo.error();
    EXPECT_EQ(file.Find("platform_x_0/temp1")->high, 70) << "the settings read before stay";
    EXPECT_FALSE(file.Changed()) << "said once until it changes";

    // Larger than the bound.
    fs::remove(path);
    std::ofstream(path) << std::string(kMaxSettingsFileBytes + 1, '#');
    auto big = file.Load();
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().find("more than the 1048576 bytes allowed"), std::string::npos)
        << big.error();
}

}  // namespace
