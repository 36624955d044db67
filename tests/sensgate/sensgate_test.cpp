// The interface library as a caller sees it: a copy of libsensgate.so in a
// directory of its own, beside a stand-in chip module, loaded from another
// working directory.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sensor_api.h"
#include "temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::WorkingDirectory;

// The 57 entry points of one loaded copy of the library.
struct Drv {
#define DRV_MEMBER_(kind, ret, drv, hw, params, args) ret(SENSOR_CALL *drv) params = nullptr;
    SENSOR_FORWARDED_FUNCTIONS(DRV_MEMBER_)
#undef DRV_MEMBER_
    int32_t(SENSOR_CALL *DRV_ViewHTMLFile)(const char *, const char *) = nullptr;
};

class Sensgate {
public:
    explicit Sensgate(const TempDir &dir) {
        handle_ = dlopen((dir / "libsensgate.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
#define DRV_LOOKUP_(kind, ret, drv, hw, params, args) \
    api.drv = reinterpret_cast<decltype(api.drv)>(Lookup(#drv));
        SENSOR_FORWARDED_FUNCTIONS(DRV_LOOKUP_)
#undef DRV_LOOKUP_
        api.DRV_ViewHTMLFile = reinterpret_cast<decltype(api.DRV_ViewHTMLFile)>(Lookup("DRV_ViewHTMLFile"));
    }
    ~Sensgate() { dlclose(handle_); }

    Drv api;

private:
    void *Lookup(const char *name) {
        void *address = dlsym(handle_, name);
        if (address == nullptr) throw std::runtime_error(std::string("missing ") + name);
        return address;
    }
    void *handle_ = nullptr;
};

// The stand-in module that the library loaded, reached without loading it:
// absent when the library has not loaded that very file.
class LoadedFixture {
public:
    explicit LoadedFixture(const std::filesystem::path &file)
        : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~LoadedFixture() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    std::string Log() { return Fn<const char *(*)()>("Fixture_Log")(); }
    void ClearLog() { Fn<void (*)()>("Fixture_ClearLog")(); }
    void SetResult(const char *name, double v) {
        Fn<void (*)(const char *, double)>("Fixture_SetResult")(name, v);
    }
    void SetPendingCode(int32_t code) { Fn<void (*)(int32_t)>("Fixture_SetPendingCode")(code); }

private:
    template <typename F>
    F Fn(const char *name) {
        if (handle_ == nullptr) throw std::runtime_error("fixture not loaded");
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void *handle_;
};

// A fresh directory holding the library and, optionally, a chip module; the
// test runs from a second directory that holds a decoy module of its own.
class SensgateTest : public ::testing::Test {
protected:
    void Install(const char *fixture) {
        libDir.CopyIn(SENSGATE_LIB, "libsensgate.so");
        if (fixture != nullptr) libDir.CopyIn(fixture, "libchipmod.so");
        decoyDir.CopyIn(FIXTURE_NO_OPEN, "libchipmod.so");
        cwd = std::make_unique<WorkingDirectory>(decoyDir.path());
        lib = std::make_unique<Sensgate>(libDir);
    }
    LoadedFixture Module() { return LoadedFixture(libDir / "libchipmod.so"); }

    void TearDown() override {
        lib.reset();
        cwd.reset();
    }

    TempDir libDir, decoyDir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<Sensgate> lib;
};

TEST_F(SensgateTest, LoadsTheModuleBesideItselfAndOpensIt) {
    Install(FIXTURE_FULL);
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    ASSERT_TRUE(module.loaded()) << "the module beside the library was not the one loaded";
    EXPECT_EQ(module.Log(), "HW_OpenDevFile()\n");
    EXPECT_FALSE(LoadedFixture(decoyDir / "libchipmod.so").loaded());
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);
}

// A module that is missing, not a library, truncated (it would fault once
// mapped) or a directory: each fails the same way, with code 3.
TEST_F(SensgateTest, MissingOrBrokenModuleGivesCodeThreeOnce) {
    for (const std::string kind : {"missing", "not a library", "truncated", "a directory"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        dir.CopyIn(SENSGATE_LIB, "libsensgate.so");
        if (kind == "not a library") dir.Write("libchipmod.so", "this is not a shared object\n");
        if (kind == "truncated") {
            dir.CopyIn(FIXTURE_FULL, "libchipmod.so");
            std::filesystem::resize_file(dir / "libchipmod.so", 4096);
        }
        if (kind == "a directory") std::filesystem::create_directory(dir / "libchipmod.so");
        Sensgate copy(dir);
        EXPECT_EQ(copy.api.DRV_OpenDevFile(), 0);
        EXPECT_EQ(copy.api.DRV_GetErrorCode(), SENSOR_ERR_MODULE_LOAD);
        EXPECT_EQ(copy.api.DRV_GetErrorCode(), 0);
        // Nothing is bound: forwarders answer 0 without calling anything.
        EXPECT_EQ(copy.api.DRV_QueryVoltage(0x200), 0.0f);
        EXPECT_EQ(copy.api.DRV_CloseDevFile(), 0);
    }
}

TEST_F(SensgateTest, ModuleWithoutTheFirstNameBindsNothing) {
    Install(FIXTURE_NO_OPEN);
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 0);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), SENSOR_ERR_ENTRY_MISSING);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);  // HW_GetErrorCode is not bound
    LoadedFixture module = Module();
    ASSERT_TRUE(module.loaded()) << "the module stays loaded after a binding failure";
    EXPECT_EQ(lib->api.DRV_VinP5Voltage(), 0.0f);
    EXPECT_EQ(module.Log(), "");
}

TEST_F(SensgateTest, ModuleWithoutTheLastNameStaysLoadedAndUnopened) {
    Install(FIXTURE_NO_QUERYFAN);
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 0);
    LoadedFixture module = Module();
    ASSERT_TRUE(module.loaded());
    EXPECT_EQ(module.Log(), "") << "HW_OpenDevFile must not be called";
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), SENSOR_ERR_ENTRY_MISSING);
    // The module's own code is consulted next: none pending, then one.
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);
    module.SetPendingCode(SENSOR_ERR_CHIP_ID);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), SENSOR_ERR_CHIP_ID);
    EXPECT_EQ(lib->api.DRV_QueryFanSpeed(0x8), 0) << "an unbound entry is not called";
    EXPECT_EQ(module.Log(), "HW_GetErrorCode()\nHW_GetErrorCode()\n");
}

TEST_F(SensgateTest, ModuleOpenFailureKeepsTheModulesCode) {
    Install(FIXTURE_FULL);
    {
        // Preload the module to script its open: the library's load then
        // finds the same instance.
        void *pin = dlopen((libDir / "libchipmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(pin, nullptr);
        LoadedFixture module = Module();
        module.SetResult("HW_OpenDevFile", 0);
        module.SetPendingCode(SENSOR_ERR_DEVICE_OPEN);
        EXPECT_EQ(lib->api.DRV_OpenDevFile(), 0);
        EXPECT_EQ(lib->api.DRV_GetErrorCode(), SENSOR_ERR_DEVICE_OPEN);
        EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);
        dlclose(pin);
    }
}

TEST_F(SensgateTest, FailedCloseKeepsTheModuleReachable) {
    Install(FIXTURE_FULL);
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    module.SetResult("HW_CloseDevFile", 0);
    module.SetResult("HW_QueryVoltage", 1.5);
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 0);
    EXPECT_EQ(lib->api.DRV_QueryVoltage(0x200), 1.5f);

    module.SetResult("HW_CloseDevFile", 1);
    module.ClearLog();
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 1);
    EXPECT_EQ(lib->api.DRV_QueryVoltage(0x200), 0.0f) << "no call after a successful close";
    EXPECT_EQ(module.Log(), "HW_CloseDevFile()\n");
}

TEST_F(SensgateTest, SuccessfulCloseUnloadsTheModule) {
    Install(FIXTURE_FULL);
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 1);
    EXPECT_FALSE(Module().loaded());
    // It can be opened again.
    EXPECT_EQ(lib->api.DRV_OpenDevFile(), 1);
    EXPECT_TRUE(Module().loaded());
}

TEST_F(SensgateTest, ArgumentsAndResultsCrossUnchanged) {
    Install(FIXTURE_FULL);
    ASSERT_EQ(lib->api.DRV_OpenDevFile(), 1);
    LoadedFixture module = Module();
    module.ClearLog();

    // A float result comes back bit for bit.
    const float odd = std::nextafter(-12.0359f, 0.0f);
    module.SetResult("HW_VinN12Voltage", static_cast<double>(odd));
    const float got = lib->api.DRV_VinN12Voltage();
    EXPECT_EQ(std::memcmp(&got, &odd, sizeof got), 0);

    module.SetResult("HWB_InPortB", 0xAB);
    EXPECT_EQ(lib->api.DRVB_InPortB(0xCFC), 0xAB);
    EXPECT_EQ(lib->api.DRVB_OutPortB(0x295, 0xFE), 1);
    module.SetResult("HW_QueryFanSpeed", -1);
    EXPECT_EQ(lib->api.DRV_QueryFanSpeed(0x40), -1);
    module.SetResult("HW_CPUTempHighLimit", 0);
    float c = 0, f = 0;
    EXPECT_EQ(lib->api.DRV_CPUTempHighLimit('w', 'X', &c, &f), 0);
    int32_t rpm = 0;
    EXPECT_EQ(lib->api.DRV_CHAFanSpeedLowLimit('r', &rpm), 1);
    HardwareInfoB info{};
    EXPECT_EQ(lib->api.DRVB_Initial(&info), 1);

    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "HW_VinN12Voltage()\nHWB_InPortB(3324)\nHWB_OutPortB(661,254)\n"
                  "HW_QueryFanSpeed(64)\nHW_CPUTempHighLimit('w','X',%p,%p)\n"
                  "HW_CHAFanSpeedLowLimit('r',%p)\nHWB_Initial(%p)\n",
                  static_cast<void *>(&c), static_cast<void *>(&f), static_cast<void *>(&rpm),
                  static_cast<void *>(&info));
    EXPECT_EQ(module.Log(), expected);
}

template <typename R, typename... A>
R CallWithDefaults(R(SENSOR_CALL *fn)(A...)) {
    return fn(A{}...);
}

TEST_F(SensgateTest, EveryForwarderReachesTheEntryOfItsOwnStem) {
    Install(FIXTURE_FULL);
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

TEST_F(SensgateTest, NothingCallsIntoAModuleBeforeOpening) {
    Install(FIXTURE_FULL);
    EXPECT_EQ(lib->api.DRV_GetErrorCode(), 0);
    EXPECT_EQ(lib->api.DRVB_InPortB(0x295), 0);
    EXPECT_EQ(lib->api.DRV_CloseDevFile(), 0);
    EXPECT_FALSE(Module().loaded());
}

TEST_F(SensgateTest, ViewingAMissingDocumentReturnsOne) {
    Install(nullptr);
    // The viewer program is replaced by one that is certainly absent, so no
    // desktop program is started by the test.
    const char *savedPath = std::getenv("PATH");
    const std::string restore = savedPath != nullptr ? savedPath : "";
    setenv("PATH", decoyDir.str().c_str(), 1);
    EXPECT_EQ(lib->api.DRV_ViewHTMLFile("no-such-file.htm", libDir.str().c_str()), 1);
    EXPECT_EQ(lib->api.DRV_ViewHTMLFile(nullptr, nullptr), 1);
    setenv("PATH", restore.c_str(), 1);
}

}  // namespace
