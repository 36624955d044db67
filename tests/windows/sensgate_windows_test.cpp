// sensgate.dll as a Windows caller sees it: a copy in a directory of its
// own, beside a stand-in chipmod.dll, loaded while the current directory
// holds a decoy chipmod.dll of its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sensgate_loader.h"
#include "sensor_api.h"
#include "win_support.h"

namespace {

using wintest::BesideProgram;
using wintest::Function;
using wintest::Sensgate;
using wintest::TempDir;
using wintest::WorkingDirectory;

std::string Fixture(const char *variant) {
    return BesideProgram(std::string(FIXTURE_DIR) + "\\" + variant + "\\chipmod.dll");
}

// The stand-in module at a path, reached only if that very file is loaded.
class LoadedFixture {
public:
    explicit LoadedFixture(const std::string &file) : module_(GetModuleHandleA(file.c_str())) {}
    bool loaded() const { return module_ != nullptr; }
    std::string Log() const { return Fn<const char *(*)()>("Fixture_Log")(); }
    void ClearLog() const { Fn<void (*)()>("Fixture_ClearLog")(); }
    void SetResult(const char *name, double v) const {
        Fn<void (*)(const char *, double)>("Fixture_SetResult")(name, v);
    }
    void SetPendingCode(int32_t code) const {
        Fn<void (*)(int32_t)>("Fixture_SetPendingCode")(code);
    }

private:
    template <typename F>
    F Fn(const char *name) const {
        if (module_ == nullptr) throw std::runtime_error("fixture not loaded");
        return Function<F>(module_, name);
    }
    HMODULE module_;
};

class SensgateWindowsTest : public ::testing::Test {
protected:
    void Install(const char *variant) {
        libDir.CopyIn(BesideProgram(SENSGATE_DLL), "sensgate.dll");
        if (variant != nullptr) libDir.CopyIn(Fixture(variant), "chipmod.dll");
        decoyDir.CopyIn(Fixture("full"), "chipmod.dll");
        cwd = std::make_unique<WorkingDirectory>(decoyDir.path());
        lib = std::make_unique<Sensgate>(libDir / "sensgate.dll");
    }
    LoadedFixture Module() const { return LoadedFixture(libDir / "chipmod.dll"); }
    bool DecoyLoaded() const { return LoadedFixture(decoyDir / "chipmod.dll").loaded(); }

    void TearDown() override {
        lib.reset();
        cwd.reset();
        // A module left loaded after a binding failure is released here so
        // that its directory can be removed.
        for (int i = 0; i < 8; ++i) {
            HMODULE left = GetModuleHandleA((libDir / "chipmod.dll").c_str());
            if (left == nullptr) break;
            FreeLibrary(left);
        }
    }

    TempDir libDir, decoyDir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<Sensgate> lib;
};

TEST_F(SensgateWindowsTest, WithoutALoadableModuleGivesCodeThreeThenZero) {
    for (const bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "chipmod.dll is not a library" : "chipmod.dll missing");
        TempDir dir, decoy;
        dir.CopyIn(BesideProgram(SENSGATE_DLL), "sensgate.dll");
        if (garbage) dir.Write("chipmod.dll", "MZ this is not a library\n");
        // The current directory offers a loadable chipmod.dll: it must not
        // be the one taken.
        decoy.CopyIn(Fixture("full"), "chipmod.dll");
        WorkingDirectory inDecoy(decoy.path());
        Sensgate alone(dir / "sensgate.dll");
        EXPECT_EQ(alone.api.DRV_OpenDevFile(), 0);
        EXPECT_EQ(alone.api.DRV_GetErrorCode(), SENSOR_ERR_MODULE_LOAD);
        EXPECT_EQ(alone.api.DRV_GetErrorCode(), 0);
        EXPECT_FALSE(LoadedFixture(decoy / "chipmod.dll").loaded());
        // Nothing is bound: forwarders answer 0 without calling anything.
        EXPECT_EQ(alone.api.DRV_QueryVoltage(0x200), 0.0f);
        EXPECT_EQ(alone.api.DRV_CloseDevFile(), 0);
    }
}

TEST_F(SensgateWindowsTest, AModuleLackingAnEntryPointGivesCodeFour) {
    struct Case {
        const char *variant;
        // What the second DRV_GetErrorCode reaches: nothing while
        // HW_GetErrorCode is unbound, the module once it is bound.
        const char *logAfterSecondCode;
    } cases[] = {
        {"no_open", ""},
        {"no_queryfan", "HW_GetErrorCode()\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        TempDir dir, decoy;
        dir.CopyIn(BesideProgram(SENSGATE_DLL), "sensgate.dll");
        dir.CopyIn(Fixture(c.variant), "chipmod.dll");
        decoy.CopyIn(Fixture("full"), "chipmod.dll");
        WorkingDirectory inDecoy(decoy.path());
        {
            Sensgate copy(dir / "sensgate.dll");
            EXPECT_EQ(copy.api.DRV_OpenDevFile(), 0);
            LoadedFixture module(dir / "chipmod.dll");
            ASSERT_TRUE(module.loaded()) << "the module stays loaded after a binding failure";
            EXPECT_EQ(module.Log(), "") << "HW_OpenDevFile must not be called";
            EXPECT_EQ(copy.api.DRV_GetErrorCode(), SENSOR_ERR_ENTRY_MISSING);
            EXPECT_EQ(copy.api.DRV_GetErrorCode(), 0);
            EXPECT_EQ(module.Log(), c.logAfterSecondCode);
            EXPECT_FALSE(LoadedFixture(decoy / "chipmod.dll").loaded());
        }
        while (HMODULE left = GetModuleHandleA((dir / "chipmod.dll").c_str())) FreeLibrary(left);
    }
}

TEST_F(SensgateWindowsTest, OpensTheModuleBesideItselfAndUnloadsItOnClose) {
    Install("full");
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    ASSERT_TRUE(module.loaded()) << "the module beside the library was not the one loaded";
    EXPECT_FALSE(DecoyLoaded());
    EXPECT_EQ(module.Log(), "HW_OpenDevFile()\n");
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);

    // A refused close keeps the module loaded and reachable.
    module.SetResult("HW_CloseDevFile", 0);
    module.SetResult("HW_QueryVoltage", 1.5);
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 0);
    EXPECT_EQ(lib->api.DRV_QueryVoltage(0x200), 1.5f);

    module.SetResult("HW_CloseDevFile", 1);
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 1);
    EXPECT_FALSE(Module().loaded()) << "a successful close unloads the module";
    EXPECT_EQ(lib->api.DRV_QueryVoltage(0x200), 0.0f);
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 1) << "it can be opened again";
    EXPECT_TRUE(Module().loaded());
}

TEST_F(SensgateWindowsTest, ModuleCodeIsPassedOnOnce) {
    Install("full");
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    Module().SetPendingCode(SENSOR_ERR_DEVICE_OPEN);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), SENSOR_ERR_DEVICE_OPEN);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);
}

TEST_F(SensgateWindowsTest, ArgumentsAndResultsCrossUnchanged) {
    Install("full");
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    module.ClearLog();

    // Floating-point results come back bit for bit.
    const float odd = std::nextafter(-12.0359f, 0.0f);
    module.SetResult("HW_VinN12Voltage", static_cast<double>(odd));
    const float got = lib->api.DRV_VinN12Voltage();
    EXPECT_EQ(std::memcmp(&got, &odd, sizeof got), 0);
    const float core = std::nextafter(1.648f, 2.0f);
    module.SetResult("HW_QueryVoltage", static_cast<double>(core));
    const float gotCore = lib->api.DRV_QueryVoltage(0x400);
    EXPECT_EQ(std::memcmp(&gotCore, &core, sizeof gotCore), 0);

    module.SetResult("HWB_InPortB", 0xAB);
    EXPECT_EQ(lib->api.DRVB_InPortB(0xCFC), 0xAB);
    EXPECT_EQ(lib->api.DRVB_OutPortB(0x295, 0xFE), 1);
    module.SetResult("HW_QueryFanSpeed", -1);
    EXPECT_EQ(lib->api.DRV_QueryFanSpeed(0x40), -1);
    module.SetResult("HW_CPUTempHighLimit", 0);
    float c = 0, f = 0;
    EXPECT_EQ(lib->api.DRV_CPUTempHighLimit('w', 'X', &c, &f), 0);
    EXPECT_EQ(lib->api.DRV_QueryTemperature(0x20, &c, &f), 1);
    int32_t rpm = 0;
    EXPECT_EQ(lib->api.DRV_CHAFanSpeedLowLimit('r', &rpm), 1);
    HardwareInfoB info{};
    EXPECT_EQ(lib->api.DRVB_Initial(&info), 1);
    int32_t set[4] = {};
    EXPECT_EQ(lib->api.DRV_QueryFunctionSet(set), 1);

    char expected[1024];
    std::snprintf(expected, sizeof expected,
                  "HW_VinN12Voltage()\nHW_QueryVoltage(1024)\nHWB_InPortB(3324)\n"
                  "HWB_OutPortB(661,254)\nHW_QueryFanSpeed(64)\n"
                  "HW_CPUTempHighLimit('w','X',%p,%p)\nHW_QueryTemperature(32,%p,%p)\n"
                  "HW_CHAFanSpeedLowLimit('r',%p)\nHWB_Initial(%p)\nHW_QueryFunctionSet(%p)\n",
                  static_cast<void *>(&c), static_cast<void *>(&f), static_cast<void *>(&c),
                  static_cast<void *>(&f), static_cast<void *>(&rpm),
                  static_cast<void *>(&info), static_cast<void *>(set));
    EXPECT_EQ(module.Log(), expected);
}

template <typename R, typename... A>
R CallWithDefaults(R(SENSOR_CALL *fn)(A...)) {
    return fn(A{}...);
}

TEST_F(SensgateWindowsTest, EveryForwarderReachesTheEntryOfItsOwnStem) {
    Install("full");
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    int forwarders = 0;
#define CHECK_FORWARD_(kind, ret, drv, hw, params, args)                     \
    if (std::string(#kind) == "FORWARD") {                                   \
        ++forwarders;                                                        \
        module.ClearLog();                                                   \
        CallWithDefaults(lib->api.drv);                                      \
        EXPECT_EQ(module.Log().rfind(#hw "(", 0), 0u) << #drv << " reached " \
                                                      << module.Log();       \
    }
    SENSOR_FORWARDED_FUNCTIONS(CHECK_FORWARD_)
#undef CHECK_FORWARD_
    EXPECT_EQ(forwarders, 52);
}

// No display is set while the tests run, so the shell cannot start a
// browser; and a file that does not exist gives it nothing to open.
TEST_F(SensgateWindowsTest, ViewingAMissingDocumentReturnsOne) {
    Install(nullptr);
    EXPECT_EQ(lib->api.DRV_ViewHTMLFile("no-such-file.htm", libDir.path().c_str()), 1);
    EXPECT_EQ(lib->api.DRV_ViewHTMLFile((libDir / "no-such-file.htm").c_str(), nullptr), 1);
    EXPECT_EQ(lib->api.DRV_ViewHTMLFile(nullptr, nullptr), 1);
    EXPECT_FALSE(Module().loaded()) << "the viewer needs no chip module";
}

TEST_F(SensgateWindowsTest, ShutdownIsRefusedWhileTestsForbidIt) {
    Install(nullptr);
    wintest::ScopedEnvironment guard("CORVANE_FORBID_POWEROFF", "1");
    EXPECT_EQ(lib->api.DRV_ShutdownSystem(), 0);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0) << "the shutdown sets no error code";
}

}  // namespace
