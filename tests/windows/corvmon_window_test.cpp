// corvmon.exe itself under Wine, on an X display with a notification area:
// the whole road corvmon.exe -> sensgate.dll -> chipmod.dll -> GenPort
// service -> the simulated board, each program in a directory of its own.
// The driver (corvmon_driver.h) reads the program's windows through the
// probe hooked into its window thread, and its message boxes from the
// boxes themselves.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "control_ids.h"
#include "corvmon_driver.h"
#include "panel_edits.h"
#include "platform/directory.h"
#include "resource.h"

namespace {

using namespace wintest;
using corvmon::win32::Column;
using corvmon::win32::ControlName;
using corvmon::win32::RowControlId;

constexpr const char *kOpen = "Open device module fail!\r\n";
constexpr const char *kInit = "Initialize device module fail!\r\n";
constexpr const char *kChip = " Chip:No Matched Chip";
constexpr const char *kErr1 = "Error! There is no H/W monitoring IC or the H/W monitoring IC is not supported.";
constexpr const char *kErr3 = "Error! Load device module fail.";
constexpr const char *kErr4 = "Error! Get the pointer of the device module function fail.";
constexpr const char *kErr6 = "Error! Get the vendor id of the host bus fail.";
constexpr const char *kWarningStatus =
    "Corvane strongly recommends you to exit your system and check your hardware devices!";

// Every window test needs the X display the session shows on.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display for the Wine session (Xvfb and trayer not running)";
    }
};

// The status control of each sampled row, in the panel model's row order.
const std::vector<std::string> &SampledStatus() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}) n.push_back(ControlName(RowControlId(id, Column::Status)));
        return n;
    }();
    return names;
}

// The panel has evaluated a tick: every sampled row shows a status.
bool Sampled(const Shown &shown) {
    return std::all_of(SampledStatus().begin(), SampledStatus().end(), [&](const std::string &name) {
        const ShownControl *status = shown.Control(name);
        return status != nullptr && !status->text.empty();
    });
}

// Whether the main window is there and shown.
bool MainShown(const Shown &shown) {
    const ShownWindow *main = shown.Window("Monpanel");
    return main != nullptr && main->visible;
}


// ---------------------------------------------------------------------------
// Start-up failures: each one's text in the program's box (after any box
// the chip module shows of its own), the program ended with status 1, no
// window shown, the settings file untouched.

// `text` as a regular expression that matches it literally.
std::string Literal(const std::string &text) {
    static const std::regex special(R"([\^$.|?*+()\[\]{}\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

struct Failure {
    const char *name;
    std::function<void(const ProgramDir &)> arrange;
    // Each box in order, as a regular expression over its whole text;
    // %DIR% stands for the program directory. The last is the program's.
    std::vector<std::string> boxes;
};

class StartupFailure : public WindowTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(StartupFailure, ShowsItsTextAndEnds) {
    const Failure &failure = GetParam();
    ProgramDir dir;
    dir.UseSampleProfile("healthy.profile");
    failure.arrange(dir);
    const std::string settingsBefore = dir.Read("limtab.dat");

    Corvmon program(dir.path());
    std::vector<Box> boxes;
    while (const std::optional<Box> box = program.NextBox()) boxes.push_back(*box);
    const std::optional<DWORD> status = program.WaitForExit(std::chrono::seconds(20));

    ASSERT_EQ(boxes.size(), failure.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const std::string pattern = std::regex_replace(failure.boxes[i], std::regex("%DIR%"), Literal(dir.path()));
        EXPECT_TRUE(std::regex_match(boxes[i].text, std::regex(pattern))) << "box " << i << ": " << boxes[i].text;
    }
    EXPECT_EQ(boxes.back().caption, "zenthor");
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 1u);
    EXPECT_EQ(program.window(), nullptr);
    EXPECT_EQ(dir.Read("limtab.dat"), settingsBefore);
}

void Truncate(const std::string &path, std::size_t size) { std::filesystem::resize_file(path, size); }

// The chip module's own box when the driver's service does not start, and
// the program's after it: the failure leaves no code.
const std::vector<std::string> kServiceFails = {R"(failure: StartService func\. ErrCode=\d+L\n)", Literal(kOpen)};

const Failure kFailures[] = {
    {"sensgate_missing", [](const ProgramDir &d) { DeleteFileA((d / "sensgate.dll").c_str()); },
     {Literal(kOpen) + "Cannot load %DIR%sensgate\\.dll: .+"}},
    {"sensgate_damaged", [](const ProgramDir &d) { Truncate(d / "sensgate.dll", 4096); },
     {Literal(kOpen) + "Cannot load %DIR%sensgate\\.dll: .+"}},
    {"code3_chipmod_missing", [](const ProgramDir &d) { DeleteFileA((d / "chipmod.dll").c_str()); },
     {Literal(std::string(kOpen) + kErr3)}},
    {"code3_chipmod_damaged", [](const ProgramDir &d) { Truncate(d / "chipmod.dll", 4096); },
     {Literal(std::string(kOpen) + kErr3)}},
    {"code4_entry_point_missing",
     [](const ProgramDir &d) { d.CopyIn(TestFile(std::string(FIXTURE_DIR) + "\\no_open\\chipmod.dll"), "chipmod.dll"); },
     {Literal(std::string(kOpen) + kErr4)}},
    {"code0_driver_image_missing", [](const ProgramDir &d) { DeleteFileA((d / "GenPort.sys").c_str()); }, kServiceFails},
    {"code0_driver_image_damaged", [](const ProgramDir &d) { Truncate(d / "GenPort.sys", 4096); }, kServiceFails},
    {"code0_service_fails_to_start", [](const ProgramDir &d) { d.SetProfile("chip = w83782d\nno such key = 1\n"); },
     kServiceFails},
    {"code6_no_south_bridge", [](const ProgramDir &d) { d.UseSampleProfile("no-bridge.profile"); },
     {Literal(std::string(kInit) + kErr6 + kChip)}},
    {"code1_no_monitoring_chip", [](const ProgramDir &d) { d.UseSampleProfile("absent-chip.profile"); },
     {Literal(std::string(kInit) + kErr1 + kChip)}},
    {"code1_unsupported_chip", [](const ProgramDir &d) { d.SetProfile("chip = 0x55\n"); },
     {Literal(std::string(kInit) + kErr1 + kChip)}},
    {"settings_missing", [](const ProgramDir &d) { DeleteFileA((d / "limtab.dat").c_str()); },
     {"Settings file %DIR%limtab\\.dat: the file cannot be opened \\(.+\\)\\."}},
    {"settings_short", [](const ProgramDir &d) { d.Write("limtab.dat", "[Title]\r\n"); },
     {"Settings file %DIR%limtab\\.dat, line 2: the file ends here, but it must have 66 lines\\."}},
    {"settings_with_nul", [](const ProgramDir &d) { d.Write("limtab.dat", std::string("[Title]\r\nA\0B\r\n", 14)); },
     {"Settings file %DIR%limtab\\.dat, line 2: the line holds a NUL byte; a settings file is plain text\\."}},
    {"settings_number_out_of_range",
     [](const ProgramDir &d) {
         std::string text = d.Read("limtab.dat");
         text.replace(text.find(" 1.5, 3, 1.9"), 12, " 1.5, 3e9, 1.9");
         d.Write("limtab.dat", text);
     },
     {"Settings file %DIR%limtab\\.dat, line 26: .+"}},
    {"settings_is_a_directory",
     [](const ProgramDir &d) {
         DeleteFileA((d / "limtab.dat").c_str());
         CreateDirectoryA((d / "limtab.dat").c_str(), nullptr);
     },
     {"Settings file %DIR%limtab\\.dat: the file is a directory\\."}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure> &param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// The running program.

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0);

std::string Name(int rowId, Column column) { return ControlName(RowControlId(rowId, column)); }

// The panel's texts in the reference program's lines (panel_reference.cpp),
// read from the window's controls.
std::string PanelLines(const Shown &shown) {
    std::ostringstream out;
    const auto row = [&](int id, const char *column, Column c) {
        out << "row " << id << ' ' << column << ' ' << shown.Text(Name(id, c)) << '\n';
    };
    const auto colour = [&](int id) {
        const long long background = shown.Value(Name(id, Column::Status), "background");
        out << "colour " << id << ' '
            << (background == kRed ? "red" : background == kGreen ? "green" : std::to_string(background)) << '\n';
    };
    const auto slider = [&](int id) {
        const std::string name = Name(id, Column::Slider);
        out << "slider " << id << ' ' << shown.Value(name, "pos") << ' ' << shown.Value(name, "selstart") << ' '
            << shown.Value(name, "selend") << '\n';
    };
    for (int id = 0; id < 7; ++id) {  // the voltage rows
        row(id, "status", Column::Status);
        colour(id);
        row(id, "lowlimit", Column::LowLimit);
        row(id, "highlimit", Column::HighLimit);
        row(id, "lowbound", Column::LowBound);
        row(id, "highbound", Column::HighBound);
        slider(id);
    }
    for (int id : {7, 8}) {  // the processors' temperatures
        row(id, "status", Column::Status);
        colour(id);
        row(id, "highlimit", Column::HighLimit);
        row(id, "lowbound", Column::LowBound);
        row(id, "highbound", Column::HighBound);
        row(id, "unit", Column::Unit);
        slider(id);
    }
    for (int id : {10, 11}) {  // their fans
        row(id, "status", Column::Status);
        colour(id);
        row(id, "lowlimit", Column::LowLimit);
        out << "bar " << id << ' ' << shown.Value(Name(id, Column::Slider), "pos") << '\n';
    }
    const auto items = shown.items.find("WarningList");
    if (items != shown.items.end())
        for (std::size_t i = 0; i < items->second.size(); ++i) out << "item " << i << ' ' << items->second[i] << '\n';
    return out.str();
}

// A file of the Linux program's reference (scripts/build-windows makes them
// with panel_reference in CORVANE_LINUX_REFERENCE); nothing without one.
std::optional<std::string> LinuxReference(const std::string &file) {
    char directory[MAX_PATH] = {};
    if (GetEnvironmentVariableA("CORVANE_LINUX_REFERENCE", directory, MAX_PATH) == 0) return std::nullopt;
    std::string path = std::string("Z:") + directory + "/" + file;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return ReadWholeFile(path);
}

// Brings the window back from behind its icon, as a double-click on the
// icon does, and waits until it shows a tick read since.
Shown Restore(Corvmon &program) {
    program.IconMessage(WM_LBUTTONDBLCLK);
    const Shown shown = program.DumpWhen([](const Shown &s) { return MainShown(s) && Sampled(s); });
    program.Activate();
    return shown;
}

// The code page's em dash, as the tip carries it.
std::string AnsiDash() {
    char dash[8] = {};
    const wchar_t wide[] = {0x2014, 0};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, dash, sizeof dash, nullptr, nullptr);
    return dash;
}

// Starts the program on `profile` in `dir`, waits for its first tick.
class RunningProgram : public WindowTest {
protected:
    void Start(const std::string &profile) {
        dir_.UseSampleProfile(profile);
        program_ = std::make_unique<Corvmon>(dir_.path());
        ASSERT_NE(program_->WaitForWindow(), nullptr) << "no main window";
        // The window step ends with the icon added (the hidden window
        // redraws nothing: its rows show when it comes back).
        first_ = program_->DumpWhen([](const Shown &s) { return s.tray.present; });
        ASSERT_TRUE(first_.tray.present) << "no icon:\n" << first_.raw;
    }
    ProgramDir dir_;
    std::unique_ptr<Corvmon> program_;
    Shown first_;
};

using Window = RunningProgram;

// Right after start-up: the window hidden, the icon there with the first
// record's fields, sampling running.
TEST_F(Window, StartsHiddenBehindItsIconAndComesBack) {
    Start("healthy.profile");
    const ShownWindow *main = first_.Window("Monpanel");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->visible);
    EXPECT_EQ(main->title, "Corvane Hardware Monitor");
    EXPECT_TRUE(first_.tray.present);
    EXPECT_EQ(first_.tray.tip, "Zenthor");
    EXPECT_EQ(first_.tray.callback, static_cast<unsigned long>(WM_MOUSEMOVE));
    EXPECT_EQ(first_.tray.flags, static_cast<unsigned long>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_FALSE(first_.tray.warningIcon);
    // A single click does nothing; a right click pops the icon's menu up.
    program_->IconMessage(WM_LBUTTONDOWN);
    program_->IconMessage(WM_RBUTTONUP);
    Sleep(300);
    Shown menu = program_->Dump();
    EXPECT_FALSE(MainShown(menu));
    const ShownWindow *popup = menu.Window("#32768");
    ASSERT_NE(popup, nullptr) << "no pop-up menu";
    EXPECT_TRUE(popup->visible);
    EXPECT_EQ(menu.menus["#32768"], (std::vector<std::string>{"0 " + std::to_string(IDM_ICONRESTORE) + " &Restore",
                                                              "1 " + std::to_string(IDM_ICONEXIT) + " E&xit"}));
    program_->Ask(probe::Command::EndMenu);
    // The menu bar: the access keys and shortcuts; "&Contents" is not shown.
    EXPECT_EQ(menu.menus["Monpanel"],
              (std::vector<std::string>{"0 -1 &Setting",
                                        "0.0 " + std::to_string(IDM_LOADDEFAULT) + " &Loading Default Ctrl+L",
                                        "0.1 " + std::to_string(IDM_SAVESETTING) + " &Save Setting Ctrl+S",
                                        "0.2 " + std::to_string(IDM_TEMP) + " &Temperature unit Ctrl+T",
                                        "0.3 " + std::to_string(IDM_EXIT) + " &Exit Ctrl+Q", "1 -1 &Help",
                                        "1.0 " + std::to_string(IDM_ABOUT) + " &About"}));

    // A double-click restores the window and takes the icon away; closing
    // the window hides it behind the icon again.
    const Shown shown = Restore(*program_);
    EXPECT_TRUE(MainShown(shown));
    EXPECT_FALSE(shown.tray.present);
    PostMessageA(program_->window(), WM_CLOSE, 0, 0);
    const Shown hidden = program_->DumpWhen([](const Shown &s) { return s.tray.present; });
    EXPECT_FALSE(MainShown(hidden));
    EXPECT_TRUE(hidden.tray.present);

    // "E&xit" from the icon's menu: the icon goes, the program ends.
    program_->Command(IDM_ICONEXIT);
    EXPECT_EQ(program_->WaitForExit(std::chrono::seconds(20)), std::optional<DWORD>(0));
}

// The panel shows what the Linux program shows on the same board.
TEST_F(Window, PanelShowsWhatTheLinuxProgramShows) {
    Start("healthy.profile");
    const Shown shown = Restore(*program_);
    const std::string window = PanelLines(shown);
    const std::optional<std::string> linux = LinuxReference("panel-healthy.txt");
    if (!linux) GTEST_SKIP() << "no Linux reference (CORVANE_LINUX_REFERENCE); the window showed:\n" << window;
    EXPECT_EQ(window, *linux);
}

// A fan that stops while the program runs hidden: its warning in the list,
// the red lamp, the status bar's message, the warning icon and tip, and a
// balloon at the icon.
TEST_F(Window, StoppedFanRaisesItsWarningIconAndTip) {
    Start("healthy.profile");
    EXPECT_FALSE(first_.tray.warningIcon);
    std::string profile = ReadWholeFile(SampleProfileFile("healthy.profile"));
    profile += "\nfan.cpu = 0\n";
    dir_.SetProfile(profile);
    const Shown warned = program_->DumpWhen([](const Shown &s) { return s.tray.warningIcon; });
    EXPECT_TRUE(warned.tray.warningIcon);
    const std::string warning = "CPU1 fan is slower than its limit";
    EXPECT_EQ(warned.tray.tip, "Zenthor " + AnsiDash() + " 1 warning: " + warning);
    ASSERT_EQ(warned.balloons.size(), 1u);
    EXPECT_EQ(warned.balloons[0].first, "Zenthor");
    EXPECT_EQ(warned.balloons[0].second.substr(0, warning.size()), warning);

    const Shown shown = Restore(*program_);
    const auto items = shown.items.find("WarningList");
    ASSERT_NE(items, shown.items.end());
    EXPECT_EQ(items->second, (std::vector<std::string>{"The Warning Message List", warning}));
    EXPECT_EQ(shown.Text(Name(10, Column::Status)), "Off");
    EXPECT_EQ(shown.Value(Name(10, Column::Status), "background"), static_cast<long long>(kRed));
    ASSERT_NE(shown.Control("WarnCmd_1"), nullptr);
    EXPECT_TRUE(shown.Control("WarnCmd_1")->visible);
    EXPECT_FALSE(shown.Control("WarnCmd_0")->visible);
    EXPECT_EQ(shown.Text("MessageBar"), kWarningStatus);
}

// A board whose processor fan is stopped from the start: the Linux
// program's panel and list.
TEST_F(Window, StoppedFanAtStartShowsWhatTheLinuxProgramShows) {
    Start("stopped-fan.profile");
    const Shown shown = Restore(*program_);
    const std::string window = PanelLines(shown);
    ASSERT_NE(shown.Control(Name(10, Column::LowSpin)), nullptr);
    EXPECT_FALSE(shown.Control(Name(10, Column::LowSpin))->enabled);
    const std::optional<std::string> linux = LinuxReference("panel-stopped-fan.txt");
    if (!linux) GTEST_SKIP() << "no Linux reference (CORVANE_LINUX_REFERENCE); the window showed:\n" << window;
    EXPECT_EQ(window, *linux);
}

// The keys in the order they reach the limit controls: every visible one,
// frame by frame in reading order, then the warning list.
std::vector<std::string> LimitControlsInReadingOrder() {
    std::vector<std::string> order;
    for (int frame = 0; frame < 2; ++frame) {
        order.push_back(Name(frame, Column::LowSpin));
        order.push_back(Name(frame, Column::HighSpin));
        order.push_back(Name(7 + frame, Column::HighSpin));
        order.push_back(Name(10 + frame, Column::LowSpin));
    }
    for (int id = 2; id < 7; ++id) {
        order.push_back(Name(id, Column::LowSpin));
        order.push_back(Name(id, Column::HighSpin));
    }
    return order;
}

std::string Focus(Corvmon &program) { return program.Dump().state["focus"]; }

// Tab until `name` has the keyboard focus; false after a whole round.
bool TabTo(Corvmon &program, const std::string &name) {
    for (int i = 0; i < 40; ++i) {
        if (Focus(program) == name) return true;
        PressKey(VK_TAB);
    }
    return false;
}

// The value a limit control shows (its position).
long long ValueOf(Corvmon &program, const std::string &name) { return program.Dump().Value(name, "pos"); }

TEST_F(Window, KeyboardReachesEveryLimitControl) {
    Start("healthy.profile");
    Restore(*program_);
    const std::vector<std::string> order = LimitControlsInReadingOrder();
    ASSERT_TRUE(TabTo(*program_, order.front()));
    std::vector<std::string> reached{order.front()};
    for (std::size_t i = 1; i <= order.size(); ++i) {
        PressKey(VK_TAB);
        reached.push_back(Focus(*program_));
    }
    std::vector<std::string> expected = order;
    expected.push_back("WarningList");
    EXPECT_EQ(reached, expected);

    // Each moves one step with the arrow keys and ten with the page keys
    // (its label and the settings follow), and back again.
    PressKey(VK_TAB);
    for (const std::string &name : order) {
        ASSERT_TRUE(TabTo(*program_, name)) << name;
        const long long before = ValueOf(*program_, name);
        const bool lowLimit = name.find("Lo") != std::string::npos;
        // A low limit steps down first, a high one up: both stay in range.
        PressKey(lowLimit ? VK_DOWN : VK_UP);
        EXPECT_EQ(ValueOf(*program_, name), before + (lowLimit ? -1 : 1)) << name;
        PressKey(lowLimit ? VK_UP : VK_DOWN);
        EXPECT_EQ(ValueOf(*program_, name), before) << name;
    }
    const std::string spin = Name(2, Column::HighSpin);
    ASSERT_TRUE(TabTo(*program_, spin));
    const long long before = ValueOf(*program_, spin);
    PressKey(VK_NEXT);
    EXPECT_EQ(ValueOf(*program_, spin), before - 10);
    EXPECT_EQ(program_->Dump().Text(Name(2, Column::HighLimit)), "3.37");
}

// The edits of panel_edits.h with the keyboard, the unit dialog, then
// Ctrl+S: the file the Linux program writes for the same edits.
TEST_F(Window, SaveSettingWritesWhatTheLinuxProgramWrites) {
    Start("healthy.profile");
    Restore(*program_);
    for (const panel_edits::LimitEdit &edit : panel_edits::kEdits) {
        const std::string name = Name(edit.rowId, edit.column);
        ASSERT_TRUE(TabTo(*program_, name)) << name;
        for (int i = 0; i < std::abs(edit.steps); ++i) PressKey(edit.steps > 0 ? VK_UP : VK_DOWN);
    }
    // "&Temperature unit" (Ctrl+T): Fahrenheit with the arrow key, Enter.
    PressKey('T', true);
    const Shown dialog = program_->DumpWhen([](const Shown &s) { return s.Window("#32770") != nullptr; });
    ASSERT_NE(dialog.Window("#32770"), nullptr) << "no unit dialog";
    EXPECT_EQ(dialog.Window("#32770")->title, "Temperature Unit");
    HWND unit = FindWindowA("#32770", "Temperature Unit");
    SetForegroundWindow(unit);
    SendMessageA(GetDlgItem(unit, IDC_CELSIUS), WM_SETFOCUS, 0, 0);
    PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    const Shown converted = program_->DumpWhen(
        [](const Shown &s) { return s.Window("#32770") == nullptr && s.Text(Name(7, Column::Unit)) == "F"; });
    EXPECT_EQ(converted.Text(Name(7, Column::Unit)), "F");
    EXPECT_EQ(converted.Text(Name(7, Column::HighLimit)), "131.0");
    program_->Activate();
    PressKey('S', true);
    const std::string before = ReadWholeFile(BuiltFile("limtab.dat"));
    std::string saved;
    for (int i = 0; i < 100 && (saved = dir_.Read("limtab.dat")) == before; ++i) Sleep(50);
    EXPECT_NE(saved, before);
    // Written through a temporary file moved into place: none is left.
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((dir_ / ".limtab.dat.corvane-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    const std::optional<std::string> linux = LinuxReference("limtab-edited.dat");
    if (!linux) GTEST_SKIP() << "no Linux reference (CORVANE_LINUX_REFERENCE)";
    EXPECT_EQ(saved, *linux);
}

// The user's regional settings: a comma as the decimal separator shows on
// the panel; the settings file keeps ".".
// A text value of the user's registry for the object's life, put back as
// it was (or taken away again) however the test ends.
class ScopedUserValue {
public:
    ScopedUserValue(const char *key, const char *value, const std::string &text) : key_(key), value_(value) {
        char previous[256] = {};
        DWORD size = sizeof previous;
        if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, previous, &size) == ERROR_SUCCESS)
            previous_ = previous;
        RegSetKeyValueA(HKEY_CURRENT_USER, key, value, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    ~ScopedUserValue() {
        if (previous_)
            RegSetKeyValueA(HKEY_CURRENT_USER, key_, value_, REG_SZ, previous_->c_str(),
                            static_cast<DWORD>(previous_->size() + 1));
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, key_, value_);
    }
    ScopedUserValue(const ScopedUserValue &) = delete;
    ScopedUserValue &operator=(const ScopedUserValue &) = delete;

private:
    const char *key_, *value_;
    std::optional<std::string> previous_;
};

TEST_F(Window, CommaLocaleShowsCommasAndSavesPoints) {
    const ScopedUserValue comma("Control Panel\\International", "sDecimal", ",");
    Start("healthy.profile");
    const Shown shown = Restore(*program_);
    EXPECT_EQ(shown.Text(Name(2, Column::Status)), "3,30");
    EXPECT_EQ(shown.Text(Name(2, Column::HighLimit)), "3,47");
    EXPECT_EQ(shown.Text(Name(7, Column::Status)), "42,0");
    ASSERT_TRUE(TabTo(*program_, Name(2, Column::HighSpin)));
    PressKey(VK_UP);
    PressKey('S', true);
    std::string saved;
    for (int i = 0; i < 100 && (saved = dir_.Read("limtab.dat")).find("3.48") == std::string::npos; ++i) Sleep(50);
    EXPECT_NE(saved.find("\"+3.3V\", 1, 2.97, 3.63, 3.14, 3.48 \r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(','), saved.find(", "));  // every comma a field separator
}

// A second copy in the same session ends at once, silently; the first
// runs on.
TEST_F(Window, SecondInstanceEnds) {
    Start("healthy.profile");
    Corvmon second(dir_.path());
    EXPECT_EQ(second.WaitForExit(std::chrono::seconds(20)), std::optional<DWORD>(0));
    EXPECT_FALSE(second.NextBox(std::chrono::milliseconds(0)).has_value());
    EXPECT_TRUE(program_->Running());
    EXPECT_TRUE(program_->Dump().tray.present);
}

// A program directory the user may not write to (Program Files): the
// delivered settings are read there, "&Save Setting" writes the user's
// file in the application data folder, which the next start reads.
TEST_F(Window, ReadOnlyProgramDirectorySavesTheUsersFile) {
    ScopedUserSettings user;
    dir_.UseSampleProfile("healthy.profile");
    const std::string delivered = dir_.Read("limtab.dat");
    // Its write permission taken away on the host (Wine maps the access
    // rules from it); given back at the end.
    const std::string directory = UnixPath(dir_.path());
    ASSERT_TRUE(StartUnix("chmod a-w '" + directory + "'"));
    struct Writable {
        std::string path;
        ~Writable() {
            StartUnix("chmod u+w '" + path + "'");
            Sleep(300);
        }
    } restore{directory};
    for (int i = 0; i < 100 && platform::DirectoryIsWritable(dir_.path()); ++i) Sleep(20);
    ASSERT_FALSE(platform::DirectoryIsWritable(dir_.path()));
    {
        Corvmon program(dir_.path());
        ASSERT_NE(program.WaitForWindow(), nullptr);
        program.DumpWhen([](const Shown &s) { return s.tray.present; });
        program.Command(IDM_SAVESETTING);
        for (int i = 0; i < 100 && GetFileAttributesA(user.File().c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
        ASSERT_NE(GetFileAttributesA(user.File().c_str()), INVALID_FILE_ATTRIBUTES) << user.File();
        EXPECT_EQ(dir_.Read("limtab.dat"), delivered);
    }
    // The user's file is read first from now on.
    std::string mine = ReadWholeFile(user.File());
    mine.replace(mine.find("Corvane Hardware Monitor"), 24, "My Own Monitor");
    std::ofstream(user.File(), std::ios::binary | std::ios::trunc) << mine;
    Corvmon again(dir_.path());
    ASSERT_NE(again.WaitForWindow(), nullptr);
    const ShownWindow *main = again.Dump().Window("Monpanel");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title, "My Own Monitor");
}

// "&About" shows the settings file's title and notice lines; the hidden
// "&Contents" asks the shell to open the help page beside the program.
TEST_F(Window, AboutBoxAndHelpPage) {
    Start("healthy.profile");
    Restore(*program_);
    program_->Command(IDM_ABOUT);
    program_->Command(IDM_ABOUT);  // a second time: the same box, to the front
    const Shown about = program_->DumpWhen([](const Shown &s) { return s.Window("#32770") != nullptr; });
    ASSERT_NE(about.Window("#32770"), nullptr);
    EXPECT_EQ(about.Window("#32770")->title, "About ");
    EXPECT_EQ(std::count_if(about.windows.begin(), about.windows.end(),
                            [](const ShownWindow &w) { return w.className == "#32770"; }),
              1);
    const ShownControl *product = about.Control("id" + std::to_string(IDC_PRODUCTSTRING), "#32770");
    const ShownControl *notice = about.Control("id" + std::to_string(IDC_COPYRIGHTSTRING), "#32770");
    ASSERT_NE(product, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(product->text, "Corvane Hardware Monitor");
    EXPECT_EQ(notice->text, "Corvane hardware health monitor for dual-processor boards");

    program_->Command(IDM_CONTENTS);
    const Shown help = program_->DumpWhen([](const Shown &s) { return !s.shell.empty(); });
    ASSERT_EQ(help.shell.size(), 1u);
    EXPECT_EQ(help.shell[0], "open\t" + dir_.path() + "corvane.htm\t" + dir_.path());
}

// ---------------------------------------------------------------------------
// Nothing clipped, at 100 % and 150 %: every text fits the control that
// shows it, every control lies inside its window and its frame, the menu
// bar takes one line; and the pictures of the windows, menus and a warning
// for a person to look at (build-win64/screenshots).

// What does not fit in one dump, in words; empty when everything does.
std::string Clipped(const Shown &shown) {
    std::ostringstream problems;
    for (const ShownWindow &w : shown.windows)
        if (w.visible && w.menuLines > 1) problems << w.className << ": the menu bar takes " << w.menuLines << " lines\n";
    std::map<std::string, const ShownControl *> frames;
    for (const ShownControl &c : shown.controls)
        if (c.name.rfind("Frame", 0) == 0) frames[c.name] = &c;
    for (const ShownControl &c : shown.controls) {
        if (!c.visible) continue;
        if (c.needW >= 0 && (c.needW > c.roomW || c.needH > c.roomH))
            problems << c.window << " " << c.name << " \"" << c.text << "\": needs " << c.needW << "x" << c.needH
                     << ", has " << c.roomW << "x" << c.roomH << "\n";
        const ShownWindow *w = shown.Window(c.window);
        if (w != nullptr && (c.x < 0 || c.y < 0 || c.x + c.width > w->clientWidth || c.y + c.height > w->clientHeight))
            problems << c.window << " " << c.name << " lies outside the window\n";
    }
    // Every row control inside its frame: the processor frames hold their
    // rows, the system frame the rest and the warning area.
    const auto inside = [](const ShownControl &c, const ShownControl &f) {
        return c.x >= f.x && c.y >= f.y && c.x + c.width <= f.x + f.width && c.y + c.height <= f.y + f.height;
    };
    for (const ShownControl &c : shown.controls) {
        if (c.window != "Monpanel" || !c.visible || c.id < corvmon::win32::kRowControlBase) continue;
        const int row = (c.id - corvmon::win32::kRowControlBase) / corvmon::win32::kRowStride;
        const bool processor = row == 0 || row == 1 || row == 7 || row == 8 || row == 10 || row == 11;
        const int cpu = row == 0 || row == 7 || row == 10 ? 1 : 2;
        const std::string frame = processor ? "FrameCPU" + std::to_string(cpu) : "FrameSystem";
        if (frames.count(frame) != 0 && !inside(c, *frames[frame])) problems << c.name << " lies outside " << frame << "\n";
    }
    return problems.str();
}

std::string ScreenshotDirectory() {
    std::string directory = BesideProgram("..\\screenshots");
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory + "\\";
}

class Scale : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(Scale, NothingIsClippedAndThePicturesAreTaken) {
    const int dpi = GetParam();
    const std::string suffix = "-" + std::to_string(dpi * 100 / 96) + ".png";
    const std::string pictures = ScreenshotDirectory();
    const ScopedDpi scale(static_cast<DWORD>(dpi));
    {
        ProgramDir dir;
        dir.UseSampleProfile("healthy.profile");
        Corvmon program(dir.path());
        ASSERT_NE(program.WaitForWindow(), nullptr);
        const Shown shown = Restore(program);
        ASSERT_EQ(shown.Window("Monpanel")->dpi, dpi) << "the session does not scale";
        EXPECT_GE(shown.Window("Monpanel")->clientWidth, MulDiv(634, dpi, 96));
        EXPECT_EQ(Clipped(shown), "");
        EXPECT_TRUE(Screenshot(pictures + "window" + suffix, ShownArea(shown)));

        // The two menus of the menu bar, opened by their access keys.
        for (const char *menu : {"setting", "help"}) {
            PostMessageA(program.window(), WM_SYSCOMMAND, SC_KEYMENU, menu[0] == 's' ? 's' : 'h');
            const Shown open = program.DumpWhen([](const Shown &s) { return s.Window("#32768") != nullptr; });
            EXPECT_NE(open.Window("#32768"), nullptr) << menu;
            Sleep(200);
            EXPECT_TRUE(Screenshot(pictures + "menu-" + menu + suffix, ShownArea(open)));
            program.Ask(probe::Command::EndMenu);
        }
        // The dialogs, each beside the window.
        for (const auto &[command, title, picture] :
             {std::tuple{IDM_TEMP, "Temperature Unit", "unit-dialog"}, std::tuple{IDM_ABOUT, "About ", "about"}}) {
            program.Command(command);
            const Shown dialog = program.DumpWhen([title = std::string(title)](const Shown &s) {
                return std::count_if(s.windows.begin(), s.windows.end(), [&](const ShownWindow &w) {
                           return w.className == "#32770" && w.visible;
                       }) == 1 && s.Window("#32770")->title == title;
            });
            ASSERT_NE(dialog.Window("#32770"), nullptr) << title;
            EXPECT_EQ(dialog.Window("#32770")->title, title);
            EXPECT_EQ(Clipped(dialog), "");
            Sleep(200);
            EXPECT_TRUE(Screenshot(pictures + picture + suffix, ShownArea(dialog)));
            PostMessageA(FindWindowA("#32770", title), WM_CLOSE, 0, 0);
        }

        // Hidden again behind the icon, whose menu opens at the mouse.
        PostMessageA(program.window(), WM_CLOSE, 0, 0);
        program.DumpWhen([](const Shown &s) { return s.tray.present; });
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 40, GetSystemMetrics(SM_CYSCREEN) - 12);
        program.IconMessage(WM_RBUTTONUP);
        const Shown iconMenu = program.DumpWhen([](const Shown &s) { return s.Window("#32768") != nullptr; });
        Sleep(200);
        EXPECT_TRUE(Screenshot(pictures + "menu-icon" + suffix, ShownArea(iconMenu, true)));
        program.Ask(probe::Command::EndMenu);
    }
    {
        // A warning: the processor fan stopped while hidden (the warning
        // icon and a balloon at it), then the window with the warning.
        ProgramDir dir;
        dir.UseSampleProfile("healthy.profile");
        Corvmon program(dir.path());
        ASSERT_NE(program.WaitForWindow(), nullptr);
        program.DumpWhen([](const Shown &s) { return s.tray.present; });
        dir.SetProfile(ReadWholeFile(SampleProfileFile("healthy.profile")) + "\nfan.cpu = 0\n");
        const Shown warned = program.DumpWhen([](const Shown &s) { return !s.balloons.empty(); });
        EXPECT_FALSE(warned.balloons.empty());
        Sleep(700);
        EXPECT_TRUE(Screenshot(pictures + "warning-icon" + suffix, ShownArea(warned, true)));
        const Shown shown = Restore(program);
        EXPECT_EQ(Clipped(shown), "");
        Sleep(200);
        EXPECT_TRUE(Screenshot(pictures + "warning" + suffix, ShownArea(shown)));
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, Scale, ::testing::Values(96, 144),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return std::to_string(param.param * 100 / 96) + "percent";
                         });

// ---------------------------------------------------------------------------
// The installer: silent, into Program Files with the Start-menu entry and
// the start at log-on; the installed program runs and reads the board; the
// uninstaller takes everything of its own away and leaves the user's
// settings file.

std::string ShellFolder(int folder) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::optional<std::string> RegistryText(const char *key, const char *value) {
    char text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(text);
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD RunAndWait(const std::string &commandLine) {
    std::string command = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 9999;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 9998;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

constexpr const char *kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char *kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane";

// What an installation leaves in the session, taken away before and after
// the installer's test however it ends: above all the start at log-on,
// which would start the installed program in every later session (and
// every later copy of the program there would end as a second one).
void RemoveInstallation(const std::string &installed, const std::string &shortcut) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunKey, "Corvane");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    std::error_code ignored;
    std::filesystem::remove_all(installed, ignored);
    std::filesystem::remove_all(std::filesystem::path(shortcut).parent_path(), ignored);
}

TEST_F(WindowTest, InstallerInstallsRunsAndUninstalls) {
    const std::string setup = TestFile(SETUP_FILE);
    if (!Exists(setup)) GTEST_SKIP() << "no installer (NSIS's makensis is not installed): " << setup;
    const std::string installed = ShellFolder(CSIDL_PROGRAM_FILES) + "\\Corvane\\";
    const std::string shortcut = ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Corvane\\Corvane Hardware Monitor.lnk";
    RemoveInstallation(installed, shortcut);
    struct Cleanup {
        std::string installed, shortcut;
        ~Cleanup() { RemoveInstallation(installed, shortcut); }
    } cleanup{installed, shortcut};
    ScopedUserSettings user;

    ASSERT_EQ(RunAndWait("\"" + setup + "\" /S /AUTOSTART"), 0u);
    for (const char *file : {"corvmon.exe", "sensgate.dll", "chipmod.dll", "GenPort.sys", "limtab.dat", "corvane.htm",
                             "uninstall.exe"})
        EXPECT_TRUE(Exists(installed + file)) << file;
    EXPECT_TRUE(Exists(shortcut));
    EXPECT_EQ(RegistryText(kRunKey, "Corvane"), "\"" + installed + "corvmon.exe\"");
    EXPECT_EQ(RegistryText(kUninstallKey, "InstallLocation"), installed.substr(0, installed.size() - 1));
    // The program needs nothing but the system's DLLs and its own.
    {
        Corvmon program(installed);
        ASSERT_NE(program.WaitForWindow(), nullptr);
        const Shown shown = Restore(program);
        ASSERT_TRUE(Sampled(shown));
        for (const std::string &status : SampledStatus()) {
            EXPECT_NE(shown.Text(status), "Err") << status;
            EXPECT_NE(shown.Text(status), "N/A") << status;
        }
        // The built-in board: a 2.0 V core, its reading jittering a little.
        EXPECT_NEAR(std::atof(shown.Text(Name(0, Column::Status)).c_str()), 2.0, 0.15);
    }
    // The user's own settings file, which the uninstaller leaves.
    CreateDirectoryA(user.Directory().c_str(), nullptr);
    const std::string mine = ReadWholeFile(installed + "limtab.dat");
    std::ofstream(user.File(), std::ios::binary) << mine;

    EXPECT_EQ(RunAndWait("\"" + installed + "uninstall.exe\" /S"), 0u);
    // The uninstaller runs on from a copy of itself and returns at once;
    // the uninstall key is the last thing it takes away.
    for (int i = 0; i < 400 && (Exists(installed) || RegistryText(kUninstallKey, "InstallLocation")); ++i) Sleep(50);
    EXPECT_FALSE(Exists(installed));
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_FALSE(RegistryText(kRunKey, "Corvane").has_value());
    EXPECT_FALSE(RegistryText(kUninstallKey, "InstallLocation").has_value());
    EXPECT_EQ(ReadWholeFile(user.File()), mine);
}

}  // namespace
