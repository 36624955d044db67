// GenPort.sys, the simulated board as a Windows kernel driver, on the road
// a caller takes: sensgate.dll loads chipmod.dll, which installs and starts
// the "GenPort" service through the service control manager, opens
// \\.\GenPort and sends its port requests to the board model. Under Wine
// the driver runs in Wine's device host. Every test copies the three
// files into a directory of its own; the board is chosen by the profile
// GenPort.profile beside the image.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "genport/request.h"
#include "import_slot.h"
#include "sensgate_loader.h"
#include "sensor_api.h"
#include "win_support.h"

namespace {

using wintest::BesideProgram;
using wintest::TempDir;

std::string Built(const char *file) { return BesideProgram(std::string(BIN_DIR) + "\\" + file); }
std::string SampleProfile(const char *file) {
    return BesideProgram(std::string(PROFILE_DIR) + "\\" + file);
}

// What chipmod.dll shows in a message box: it imports MessageBoxA from
// USER32.dll, and the recorder takes that import's place in the loaded
// module while it lives (a box would wait for a click under a display).
class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        std::optional<std::string> caption;
        HWND owner;
        UINT type;
    };

    explicit MessageBoxRecorder(HMODULE module) : slot_(wintest::ImportSlot(module, "USER32.dll", "MessageBoxA")) {
        if (slot_ == nullptr) throw std::runtime_error("chipmod.dll imports no MessageBoxA");
        boxes_.clear();
        original_ = wintest::ReplaceImport(slot_, reinterpret_cast<ULONG_PTR>(&Record));
    }
    ~MessageBoxRecorder() { wintest::ReplaceImport(slot_, original_); }
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    const std::vector<Box> &boxes() const { return boxes_; }

private:
    static int WINAPI Record(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
        boxes_.push_back({text != nullptr ? text : "",
                          caption != nullptr ? std::optional<std::string>(caption) : std::nullopt,
                          owner, type});
        return IDOK;
    }

    static inline std::vector<Box> boxes_;
    ULONG_PTR *slot_;
    ULONG_PTR original_ = 0;
};

std::string ServiceText(const char *value) {
    char text[4096];
    DWORD size = sizeof text;
    const LSTATUS status =
        RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\GenPort", value,
                     RRF_RT_REG_SZ, nullptr, text, &size);
    return status == ERROR_SUCCESS ? std::string(text) : "(no value: " + std::to_string(status) + ")";
}

// Replaces a file in one step, as an editor saving it does.
void Replace(const TempDir &dir, const std::string &name, const std::string &text) {
    dir.Write(name + ".new", text);
    ASSERT_TRUE(MoveFileExA((dir / (name + ".new")).c_str(), (dir / name).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
}

// The chip module's formulas, in the precision it computes them.
float Linear(int raw, float scale) { return static_cast<float>(raw * 0.016 * scale); }
float Negative(int raw, float beta) {
    return static_cast<float>((raw * 0.016 - 3.6 * beta) / (1.0 - static_cast<double>(beta)));
}

// A directory holding the built sensgate.dll, chipmod.dll and GenPort.sys,
// and the road through them. The "GenPort" service is removed before and
// after each test: a service left installed would name another
// directory's image.
class DriverRoad : public ::testing::Test {
protected:
    void SetUp() override {
        wintest::RemoveService(GENPORT_SERVICE_NAME);
        for (const char *file : {"sensgate.dll", "chipmod.dll", GENPORT_IMAGE_FILE})
            dir.CopyIn(Built(file), file);
    }
    void TearDown() override {
        Unload();
        wintest::RemoveService(GENPORT_SERVICE_NAME);
    }

    // sensgate.dll of the directory, with chipmod.dll loaded beforehand so
    // its message boxes are recorded from the first call on (sensgate then
    // finds that very file already loaded).
    wintest::Drv &Load() {
        chipmod_ = LoadLibraryA((dir / "chipmod.dll").c_str());
        if (chipmod_ == nullptr) throw std::runtime_error("cannot load chipmod.dll");
        recorder_ = std::make_unique<MessageBoxRecorder>(chipmod_);
        sensgate_ = std::make_unique<wintest::Sensgate>(dir / "sensgate.dll");
        return sensgate_->api;
    }
    // After a failed DRV_OpenDevFile sensgate.dll keeps the module bound,
    // and unloading sensgate.dll releases nothing: the test lets go of
    // that reference too, so the directory can be removed.
    void Unload() {
        sensgate_.reset();
        recorder_.reset();
        for (int held = 0; chipmod_ != nullptr && held < 4; ++held) {
            FreeLibrary(chipmod_);
            chipmod_ = GetModuleHandleA((dir / "chipmod.dll").c_str());
        }
        chipmod_ = nullptr;
    }
    const std::vector<MessageBoxRecorder::Box> &Boxes() const { return recorder_->boxes(); }

    // DRV_OpenDevFile and DRVB_Initial as the program calls them; the
    // initialisation's result, with the error code and the record.
    struct Opened {
        std::int32_t initial;
        std::int32_t code;
        HardwareInfoB info;
        std::string busName;
    };
    Opened OpenAndInitialise(wintest::Drv &drv) {
        EXPECT_EQ(drv.DRV_OpenDevFile(), 1);
        EXPECT_EQ(drv.DRV_GetErrorCode(), 0);
        char name[32] = "No Matched Chip";
        Opened opened{};
        opened.info.BusName = name;
        opened.initial = drv.DRVB_Initial(&opened.info);
        opened.code = drv.DRV_GetErrorCode();
        opened.busName = name;
        opened.info.BusName = nullptr;  // the buffer ends here
        return opened;
    }

    TempDir dir;

private:
    HMODULE chipmod_ = nullptr;
    std::unique_ptr<MessageBoxRecorder> recorder_;
    std::unique_ptr<wintest::Sensgate> sensgate_;
};

// ---- the boards ---------------------------------------------------------------

struct Board {
    const char *name;
    const char *profile;  // a sample of sim/profiles, or none: the built-in board
    bool chip;
    bool cpuFanStopped;
};

class BoardRoad : public DriverRoad, public ::testing::WithParamInterface<Board> {};

// The readings as the monitor program takes them (the channel masks of its
// rows) and the ones it does not show, on the healthy board's registers:
// core voltages 125 steps, 1.5 V 94, +3.3 V 206, +5 V 186, +12 V 188,
// -12 V 119, -5 V 54, standby 186, battery 188; 35, 42.5 and 38 degrees;
// fan counts 150, 169 and 200 at divisor 2.
TEST_P(BoardRoad, ReadsTheBoardThroughTheFunctionSet) {
    const Board &board = GetParam();
    if (board.profile != nullptr) dir.CopyIn(SampleProfile(board.profile), "GenPort.profile");
    wintest::Drv &drv = Load();
    const Opened opened = OpenAndInitialise(drv);
    EXPECT_TRUE(wintest::ServiceExists(GENPORT_SERVICE_NAME));
    if (!board.chip) {
        EXPECT_EQ(opened.initial, 0);
        EXPECT_EQ(opened.code, SENSOR_ERR_CHIP_ID);
        EXPECT_EQ(opened.busName, "No Matched Chip") << "the record is left as it was";
    } else {
        ASSERT_EQ(opened.initial, 1) << "code " << opened.code;
        EXPECT_EQ(opened.info.ChipId, 0x30);
        EXPECT_EQ(opened.busName, "Intel W78x");

        // The built-in board jitters: a reading may be one converter step
        // off (scaled by the input's divider), a degree, 2 % of a fan's speed.
        struct Reading {
            const char *what;
            double value;
            double expected;
            double jitter;
        };
        float c = 0, f = 0;
        auto temperature = [&](std::int32_t mask) {
            EXPECT_EQ(drv.DRV_QueryTemperature(mask, &c, &f), 1);
            return c;
        };
        auto system = [&] {
            EXPECT_EQ(drv.DRV_SYSTemperature(&c, &f), 1);
            return c;
        };
        const Reading readings[] = {
            {"CPU1 VCore", drv.DRV_QueryVoltage(0x200), Linear(125, 1.0f), 0.017},
            {"CPU2 VCore", drv.DRV_QueryVoltage(0x400), Linear(125, 1.0f), 0.017},
            {"+3.3V", drv.DRV_QueryVoltage(0x4), Linear(206, 1.0f), 0.017},
            {"+5V", drv.DRV_QueryVoltage(0x8), static_cast<float>(186 * 0.016 * 84 / 50), 0.027},
            {"+12V", drv.DRV_QueryVoltage(0x10), Linear(188, 4.0f), 0.065},
            {"-12V", drv.DRV_QueryVoltage(0x20), Negative(119, 0.89153045f), 0.15},
            {"1.5V", drv.DRV_QueryVoltage(0x2), Linear(94, 1.0f), 0.017},
            {"-5V", drv.DRV_VinN5Voltage(), Negative(54, 0.6818182f), 0.051},
            {"5VSB", drv.DRV_5VSB(), static_cast<float>(186 * 0.016 * 12.6 / 7.5), 0.027},
            {"VBat", drv.DRV_VBattery(), Linear(188, 1.0f), 0.017},
            {"CPU1 temperature", temperature(0x08), 42.5, 1.0},
            {"CPU2 temperature", temperature(0x20), 38.0, 1.0},
            {"system temperature", system(), 35.0, 1.0},
            {"CPU1 fan", static_cast<double>(drv.DRV_QueryFanSpeed(0x08)),
             board.cpuFanStopped ? -1.0 : 4500.0, 90},
            {"CPU2 fan", static_cast<double>(drv.DRV_QueryFanSpeed(0x10)), 3994.0, 80},
            {"power fan", static_cast<double>(drv.DRV_PWRFanSpeed()), 3375.0, 68},
        };
        for (const Reading &r : readings) {
            if (board.profile != nullptr) {
                EXPECT_EQ(r.value, r.expected) << r.what;
            } else {
                EXPECT_NEAR(r.value, r.expected, r.jitter) << r.what;
            }
        }
    }
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
    EXPECT_FALSE(wintest::ServiceExists(GENPORT_SERVICE_NAME)) << "stopped and deleted";
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardRoad,
    ::testing::Values(Board{"BuiltIn", nullptr, true, false},
                      Board{"Healthy", "healthy.profile", true, false},
                      Board{"StoppedFan", "stopped-fan.profile", true, true},
                      Board{"AbsentChip", "absent-chip.profile", false, false}),
    [](const ::testing::TestParamInfo<Board> &board) { return std::string(board.param.name); });

TEST_F(DriverRoad, AChangedProfileShowsWhileTheServiceRuns) {
    dir.Write("GenPort.profile", "fan.cpu = 4500\n");
    wintest::Drv &drv = Load();
    ASSERT_EQ(OpenAndInitialise(drv).initial, 1);
    EXPECT_EQ(drv.DRV_CPUFanSpeed(), 4500);
    Replace(dir, "GenPort.profile", "fan.cpu = 0\n");
    // The driver looks at the file again every 200 ms at most.
    std::int32_t rpm = drv.DRV_CPUFanSpeed();
    for (const DWORD until = GetTickCount() + 5000; rpm != -1 && GetTickCount() < until;)
        rpm = drv.DRV_CPUFanSpeed();
    EXPECT_EQ(rpm, -1);
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
}

TEST_F(DriverRoad, EachStartReadsTheProfileAgain) {
    wintest::Drv &drv = Load();
    ASSERT_EQ(OpenAndInitialise(drv).initial, 1);
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
    dir.CopyIn(SampleProfile("absent-chip.profile"), "GenPort.profile");
    EXPECT_EQ(OpenAndInitialise(drv).code, SENSOR_ERR_CHIP_ID);
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
    DeleteFileA((dir / "GenPort.profile").c_str());
    ASSERT_EQ(OpenAndInitialise(drv).initial, 1);
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
}

// ---- start failures -----------------------------------------------------------

// The profile is refused at start: the service does not start, and the
// chip module says so with the system's number, 13, as it would of any
// driver; the driver's reason is in the service key.
TEST_F(DriverRoad, ABadProfileFailsTheStartWithItsReason) {
    struct Case {
        const char *what;
        std::string text;  // empty: a directory takes the file's place
        std::string reason;
    };
    const std::string file = dir / "GenPort.profile";
    const Case cases[] = {
        {"an unknown key", "fan.cpu = 0\nfan.cpux = 1\n", file + ":2: unknown key 'fan.cpux'"},
        {"a NUL byte", std::string("fan.cpu = 0\n\0\n", 14),
         file + ":2: a NUL byte; a board profile is plain text"},
        {"the kernel source", "source = kernel\n",
         file + ": source = kernel: the kernel's sensors are read through libsensors, which "
                "this Windows driver has not"},
        {"a long file", std::string(70000, '#'),
         file + ": the file is 70000 bytes long, more than the 65536 bytes allowed"},
        {"a directory", "", file + ": the file is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text.empty()) {
            DeleteFileA(file.c_str());
            ASSERT_TRUE(CreateDirectoryA(file.c_str(), nullptr));
        } else {
            dir.Write("GenPort.profile", c.text);
        }
        wintest::Drv &drv = Load();
        EXPECT_EQ(drv.DRV_OpenDevFile(), 0);
        EXPECT_EQ(drv.DRV_GetErrorCode(), 0) << "a service failure sets no code";
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "failure: StartService func. ErrCode=13L\n");
        EXPECT_EQ(Boxes()[0].caption, std::nullopt) << "the system's default title";
        EXPECT_EQ(Boxes()[0].owner, nullptr);
        EXPECT_EQ(Boxes()[0].type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(ServiceText("StartProblem"), "GenPort.sys: board profile " + c.reason);
        Unload();
        wintest::RemoveService(GENPORT_SERVICE_NAME);
        if (c.text.empty()) RemoveDirectoryA(file.c_str());
    }
}

// An image the system cannot load at all: the start fails with the
// system's number for it, and nothing of the driver ran.
TEST_F(DriverRoad, AMissingOrDamagedImageFailsTheStart) {
    std::string image;
    {
        const HANDLE file = CreateFileA(Built(GENPORT_IMAGE_FILE).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        image.resize(GetFileSize(file, nullptr));
        DWORD read = 0;
        ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr);
        CloseHandle(file);
        ASSERT_EQ(read, image.size());
    }
    struct Case {
        const char *what;
        std::optional<std::string> contents;  // none: no file; empty: a directory
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"truncated", image.substr(0, 1024)},
        {"not an image", std::string("GenPort.sys\r\n")},
        {"a directory", std::string()},
    };
    const std::string path = dir / GENPORT_IMAGE_FILE;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(path.c_str());
        if (c.contents && c.contents->empty()) {
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        } else if (c.contents) {
            dir.Write(GENPORT_IMAGE_FILE, *c.contents);
        }
        wintest::Drv &drv = Load();
        EXPECT_EQ(drv.DRV_OpenDevFile(), 0);
        EXPECT_EQ(drv.DRV_GetErrorCode(), 0);
        ASSERT_EQ(Boxes().size(), 1u);
        std::smatch number;
        ASSERT_TRUE(std::regex_match(Boxes()[0].text, number,
                                     std::regex("failure: StartService func\\. ErrCode=([1-9][0-9]*)L\n")))
            << Boxes()[0].text;
        RecordProperty(std::string("error ") + c.what, number[1].str());
        EXPECT_NE(number[1].str(), "13") << "the driver's own refusal";
        Unload();
        wintest::RemoveService(GENPORT_SERVICE_NAME);
        RemoveDirectoryA(path.c_str());
    }
}

// ---- the device's requests ----------------------------------------------------

// The device beside the chip module's own handle, with requests the chip
// module never sends.
TEST_F(DriverRoad, TheDeviceAnswersExactlyTheRequestFormat) {
    dir.CopyIn(SampleProfile("healthy.profile"), "GenPort.profile");
    wintest::Drv &drv = Load();
    ASSERT_EQ(drv.DRV_OpenDevFile(), 1);
    const HANDLE device = CreateFileA(GENPORT_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
    auto request = [&](DWORD code, std::vector<unsigned char> input, DWORD outputLength,
                       unsigned char *output, DWORD *error) {
        DWORD returned = 0xEE;
        const BOOL done = DeviceIoControl(device, code, input.empty() ? nullptr : input.data(),
                                          static_cast<DWORD>(input.size()), output, outputLength,
                                          &returned, nullptr);
        *error = done ? 0 : GetLastError();
        return done ? static_cast<int>(returned) : -1;
    };
    unsigned char out[8];
    DWORD error = 0;
    auto fresh = [&] { std::memset(out, 0xA5, sizeof out); };

    // The chip's bank select register through its index and data ports:
    // an absolute port, little-endian, the data byte after it.
    fresh();
    EXPECT_EQ(request(GENPORT_WRITE_BYTE, {0x95, 0x02, 0, 0, 0x4E}, 0, nullptr, &error), 0);
    EXPECT_EQ(request(GENPORT_READ_BYTE, {0x96, 0x02, 0, 0}, 1, out, &error), 1);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0xA5) << "one byte answered";
    // The PCI address latch holds a dword; the bridge's identity reads back.
    EXPECT_EQ(request(GENPORT_WRITE_DWORD, {0xF8, 0x0C, 0, 0, 0x00, 0x38, 0x00, 0x80}, 0, nullptr,
                      &error), 0);
    fresh();
    EXPECT_EQ(request(GENPORT_READ_DWORD, {0xF8, 0x0C, 0, 0}, 4, out, &error), 4);
    EXPECT_EQ(std::memcmp(out, "\x00\x38\x00\x80", 4), 0);
    fresh();
    EXPECT_EQ(request(GENPORT_READ_WORD, {0xFC, 0x0C, 0, 0}, 2, out, &error), 2);
    EXPECT_EQ(out[0] | out[1] << 8, 0x8086);

    struct Refused {
        const char *what;
        DWORD code;
        std::vector<unsigned char> input;
        DWORD outputLength;
    };
    const Refused refused[] = {
        {"an unknown function", GENPORT_CONTROL_CODE(0x903u, GENPORT_ACCESS_READ), {0x95, 2, 0, 0}, 1},
        {"a word write", GENPORT_CONTROL_CODE(0x911u, GENPORT_ACCESS_WRITE), {0x95, 2, 0, 0, 1, 0}, 0},
        {"a short input block", GENPORT_READ_BYTE, {0x95, 2, 0}, 1},
        {"a long output block", GENPORT_READ_BYTE, {0x95, 2, 0, 0}, 2},
        {"no output block", GENPORT_READ_BYTE, {0x95, 2, 0, 0}, 0},
        {"a port beyond 16 bits", GENPORT_READ_BYTE, {0x95, 2, 1, 0}, 1},
        {"no input block", GENPORT_READ_DWORD, {}, 4},
    };
    for (const Refused &r : refused) {
        fresh();
        EXPECT_EQ(request(r.code, r.input, r.outputLength, r.outputLength ? out : nullptr, &error), -1)
            << r.what;
        EXPECT_NE(error, 0u) << r.what;
        EXPECT_EQ(out[0], 0xA5) << r.what << ": the output block is left as it was";
    }

    // A board whose reads fail: the read fails and leaves the block.
    Replace(dir, "GenPort.profile", "fault.read = on\n");
    int result = 0;
    for (const DWORD until = GetTickCount() + 5000; result != -1 && GetTickCount() < until;) {
        fresh();
        result = request(GENPORT_READ_BYTE, {0x96, 0x02, 0, 0}, 1, out, &error);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out[0], 0xA5);
    EXPECT_EQ(request(GENPORT_WRITE_BYTE, {0x95, 0x02, 0, 0, 0x4E}, 0, nullptr, &error), 0)
        << "writes still go through";

    CloseHandle(device);
    EXPECT_EQ(drv.DRV_CloseDevFile(), 1);
}

}  // namespace
