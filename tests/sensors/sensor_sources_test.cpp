// The choice of the source and the words for it, the chain's board reading
// under the kernel's names, a reading that fails as a whole, and the set as
// CSV: over scripted readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_source.h"
#include "scripted_source.h"
#include "sensor_csv.h"
#include "sensor_set.h"
#include "source_choice.h"
#include "temp_dir.h"

namespace {

using namespace corvane::sensors;
using testsupport::Sample;
using testsupport::ScriptedSource;

TEST(SourceChoice, TheKernelUnlessTheBoardIsChosenOrThereIsNothingElse) {
    struct Case {
        const char *board, *option;
        bool sensors;
        SourceKind kind;
        const char *chosenBy;
        bool noSensors, asked;
    };
    for (const Case &c : {
             Case{"", "", true, SourceKind::Kernel, "", false, true},
             Case{"", "", false, SourceKind::Board, "", true, true},
             Case{"/etc/b.profile", "", true, SourceKind::Board, "CORVANE_BOARD=/etc/b.profile", false, false},
             Case{"", "--simulated", true, SourceKind::Board, "--simulated", false, false},
             Case{"/etc/b.profile", "--simulated", false, SourceKind::Board, "CORVANE_BOARD=/etc/b.profile", false,
                  false},
         }) {
        bool asked = false;
        const SourceChoice choice = ChooseSource(c.board, c.option, [&] {
            asked = true;
            return c.sensors;
        });
        EXPECT_EQ(choice.kind, c.kind) << c.board << c.option << c.sensors;
        EXPECT_EQ(choice.chosenBy, c.chosenBy);
        EXPECT_EQ(choice.noSensors, c.noSensors);
        EXPECT_EQ(asked, c.asked) << "the kernel is looked at only when nobody chose";
    }
    const std::string summary = "simulated W83782D (built-in board)";
    EXPECT_EQ(SourceLine({}, "kernel", "the kernel's sensors (libsensors)"), "the kernel's sensors (libsensors)");
    EXPECT_EQ(SourceLine({SourceKind::Board, "--simulated", false}, "simulated", summary),
              "SIMULATED board, chosen by --simulated: simulated W83782D (built-in board)");
    EXPECT_EQ(SourceLine({SourceKind::Board, "", true}, "simulated", summary),
              "SIMULATED board: no hardware sensors on this machine; the readings are invented");
    EXPECT_EQ(SourceLine({SourceKind::Board, "CORVANE_BOARD=/k.profile", false}, "kernel",
                         "kernel sensors: w83782d-isa-0290"),
              "the board's chain, chosen by CORVANE_BOARD=/k.profile: kernel sensors: w83782d-isa-0290");
}

BoardInput Input(catalog::Input input, double value, std::optional<double> low = {},
                 std::optional<double> high = {}) {
    BoardInput in;
    in.input = input;
    in.value = value;
    in.low = low;
    in.high = high;
    return in;
}

TEST(BoardSource, TheBoardUnderTheW83781dDriversNames) {
    BoardReading board;
    board.chip = "w83782d";
    board.inputs = {Input(catalog::Input::Cpu0Vcore, 2.0, 1.808, 2.208),
                    Input(catalog::Input::Cpu1Vcore, 2.016, 1.808, 2.208),
                    Input(catalog::Input::N12, -12.0357, -13.1863, -10.8),
                    Input(catalog::Input::TempSys, 35, 55, 60),
                    Input(catalog::Input::FanPwr, 0, 3000),
                    Input(catalog::Input::Chassis, 0)};
    board.inputs[2].status = BoardInput::Status::Absent;  // the board wires no -12 V
    board.inputs[3].status = BoardInput::Status::Failed;
    board.inputs[3].failure = "not read: impossible value nan";
    board.inputs[4].alarm = true;
    const Reading r = ReadingOfBoard(board);
    ASSERT_EQ(r.chips.size(), 1u);
    EXPECT_EQ(r.chips[0].key, "platform_w83781d_656");
    EXPECT_EQ(r.chips[0].name, "w83782d-isa-0290");
    std::vector<std::string> features;
    for (const SensorSample &s : r.sensors) features.push_back(s.feature);
    EXPECT_EQ(features, (std::vector<std::string>{"in0", "temp1", "fan3", "intrusion0"}))
        << "one in0 (the first present processor's), no -12V";
    EXPECT_EQ(r.sensors[0].value, 2.0);
    EXPECT_EQ(r.sensors[0].label, "CPU1 VCore");
    EXPECT_EQ(r.sensors[1].status, ReadStatus::Failed);
    EXPECT_EQ(r.sensors[1].failure, "not read: impossible value nan");
    EXPECT_EQ(r.sensors[1].limits, (KernelLimits{.max = 60, .maxHyst = 55})) << "the low register is the hysteresis";
    EXPECT_EQ(r.sensors[2].limits, KernelLimits{.min = 3000});
    EXPECT_EQ(r.sensors[2].alarms, kAlarm);
    EXPECT_EQ(r.sensors[2].label, "PWR fan");
    EXPECT_EQ(r.sensors[3].kind, Kind::Intrusion);
    EXPECT_EQ(r.sensors[3].inputFile, "intrusion0_alarm");

    board.inputs[0].status = BoardInput::Status::Absent;  // the first socket empty
    EXPECT_EQ(ReadingOfBoard(board).sensors[0].label, "CPU2 VCore");
}

class FailedReadingTest : public ::testing::Test {
protected:
    FailedReadingTest() {
        auto owned = std::make_unique<ScriptedSource>();
        source = owned.get();
        set = std::make_unique<SensorSet>(std::move(owned), SetOptions{}, [this] { return now; });
    }
    std::int64_t now = 1000;
    ScriptedSource *source = nullptr;
    std::unique_ptr<SensorSet> set;
};

TEST_F(FailedReadingTest, AReadingThatFailsAsAWholeKeepsTheLastValuesLate) {
    source->next.failure = "the chip is busy: held by process 7 (x)";
    set->ReadNow();
    EXPECT_FALSE(set->HasGoodReading());
    EXPECT_EQ(set->ReadFailure(), "the chip is busy: held by process 7 (x)");
    EXPECT_TRUE(set->sensors().empty());

    source->next.failure.clear();
    source->next.chips = {ChipInfo{"platform_coretemp_0", "coretemp-isa-0000", "coretemp", "ISA adapter", "/h1"}};
    source->next.sensors = {Sample(0, "temp1", 47, {.max = 80})};
    set->ReadNow();
    EXPECT_TRUE(set->HasGoodReading());
    EXPECT_EQ(set->ReadFailure(), "");
    for (const std::string &line : set->TakeMessages())
        EXPECT_EQ(line.find("new chip"), std::string::npos) << "its first good reading finds it: " << line;

    source->next.failure = "the device refused 2 requests";
    set->ReadNow();
    const Sensor &s = *set->Find("platform_coretemp_0/temp1");
    EXPECT_TRUE(s.late);
    EXPECT_EQ(s.value, 47);
    EXPECT_EQ(s.state, State::Normal);
    EXPECT_TRUE(set->FindChip("platform_coretemp_0")->present) << "not gone";
}

TEST(SensorCsv, AColumnPerShownSensorKeyedInTheHeader) {
    testsupport::TempDir dir;
    dir.Write("sensors.conf", "[platform_coretemp_0/temp2]\nhidden = yes\n");
    auto owned = std::make_unique<ScriptedSource>();
    ScriptedSource *source = owned.get();
    SensorSet set(std::move(owned), SetOptions{.settingsPath = (dir / "sensors.conf").string()});
    source->next.chips = {ChipInfo{"platform_coretemp_0", "coretemp-isa-0000", "coretemp", "ISA adapter", "/h1"},
                          ChipInfo{"platform_nct6775_656", "nct6798-isa-0290", "nct6798", "ISA adapter", "/h2"}};
    source->next.sensors = {Sample(0, "temp1", 47.5), Sample(0, "temp2", 45), Sample(1, "in1", 1.016 * 5),
                            Sample(1, "temp6", -128), Sample(1, "fan2", 820)};
    set.ReadNow();
    const std::vector<std::string> columns = CsvColumns(set);
    EXPECT_EQ(CsvHeader(columns),
              "time,platform_coretemp_0/temp1,platform_nct6775_656/in1,platform_nct6775_656/temp6,"
              "platform_nct6775_656/fan2\n");
    // A compute line's noise never shows; a fault is an empty field.
    EXPECT_EQ(CsvLine("T", columns, set), "T,47.5,5.08,,820\n");
    EXPECT_EQ(CsvLine("T", columns, set, true), "T,117.5,5.08,,820\n");
    const std::vector<std::string> picked = CsvColumns(set, {"platform_nct6775_656/fan2", "platform_coretemp_0/temp2"});
    EXPECT_EQ(CsvHeader(picked), "time,platform_nct6775_656/fan2,platform_coretemp_0/temp2\n");
    EXPECT_EQ(CsvLine("T", picked, set), "T,820,45\n");
    EXPECT_EQ(CsvLine("T", {"platform_coretemp_0/temp9"}, set), "T,\n") << "a key the set lacks";
}

}  // namespace
