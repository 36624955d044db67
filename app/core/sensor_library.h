// corvmon's connection to the sensor interface library.
//
// Offers: SensorLibrary, the table of the library functions the program
// calls (an interface, so tests substitute a recording stand-in),
// SensorLibraryDirectory/SensorLibraryPath (where the library is taken
// from), and DynamicSensorLibrary, which loads the library
// ("libsensgate.so", "sensgate.dll" on Windows) by its absolute path at the
// first call of any function and binds each function by name at its own
// first call. The system's library search is never used, so no directory
// on the search path (an empty entry or "." in LD_LIBRARY_PATH: the current
// directory) can put another library in its place.
//
// The functions answer as the library does (0 for a failure, then the
// pending error code). Binding a function is what can fail on this side: a
// library that cannot be loaded (missing, truncated, damaged) or lacks a
// function. Bind says so as a Result naming the file or function, before a
// function's first call (start-up does, to report it in its box); a call
// whose function cannot be bound makes no call, answers 0 and tells the
// installed failure handler (after start-up it reports and ends the
// program).
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "corvane/result.h"
#include "platform/module.h"
#include "sensor_api.h"

namespace corvmon {

// The library functions the program calls.
enum class SensorFunction {
    OpenDevFile,
    InitialB,
    GetErrorCode,
    QueryVoltage,
    QueryTemperature,
    QueryFanSpeed,
    CloseDevFile,
    ViewHTMLFile,
    ShutdownSystem,
};
inline constexpr std::size_t kSensorFunctionCount = static_cast<std::size_t>(SensorFunction::ShutdownSystem) + 1;

// The function's name in the library: "DRV_OpenDevFile", "DRVB_Initial", ...
const char *SensorFunctionName(SensorFunction function);

// The library functions the program calls, with the library's signatures.
class SensorLibrary {
public:
    virtual ~SensorLibrary() = default;
    virtual std::int32_t OpenDevFile() = 0;
    virtual std::int32_t InitialB(HardwareInfoB *info) = 0;
    virtual std::int32_t GetErrorCode() = 0;
    virtual float QueryVoltage(std::int32_t mask) = 0;
    virtual std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) = 0;
    virtual std::int32_t QueryFanSpeed(std::int32_t mask) = 0;
    virtual std::int32_t CloseDevFile() = 0;
    virtual std::int32_t ViewHTMLFile(const char *file, const char *directory) = 0;
    // Asks the system for an orderly power-off; 1 when it accepted.
    virtual std::int32_t ShutdownSystem() = 0;

    // Makes `function` callable, or says why it cannot be: the library file
    // cannot be loaded, or lacks the function. A function already bound
    // answers at once. A stand-in has every function.
    virtual corvane::Result<void> Bind(SensorFunction function) {
        (void)function;
        return corvane::Ok();
    }
};

// The directory the interface library is loaded from, for a program whose
// own directory is `programDirectory`: that directory itself when the
// library sits there (the runnable directory), else the installed tree's
// private library directory (LayoutAround). Empty when `programDirectory` is.
std::string SensorLibraryDirectory(const std::string &programDirectory);

// The interface library's absolute path: SensorLibraryDirectory joined
// with its file name.
std::string SensorLibraryPath(const std::string &programDirectory);

class DynamicSensorLibrary final : public SensorLibrary {
public:
    // `file` is the library's absolute path; anything else is refused at
    // the first Bind or call, never searched for.
    explicit DynamicSensorLibrary(std::string file);
    ~DynamicSensorLibrary() override;
    DynamicSensorLibrary(const DynamicSensorLibrary &) = delete;
    DynamicSensorLibrary &operator=(const DynamicSensorLibrary &) = delete;

    // Told the message (naming the file or the function) whenever a call
    // finds that its function cannot be bound; the call then answers 0.
    // Installed after start-up, so that such a failure on a later call
    // (from any thread) is reported and ends the program. Bind tells it
    // nothing: its caller has the Result.
    void SetFailureHandler(std::function<void(const std::string &)> handler);

    corvane::Result<void> Bind(SensorFunction function) override;

    std::int32_t OpenDevFile() override;
    std::int32_t InitialB(HardwareInfoB *info) override;
    std::int32_t GetErrorCode() override;
    float QueryVoltage(std::int32_t mask) override;
    std::int32_t QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) override;
    std::int32_t QueryFanSpeed(std::int32_t mask) override;
    std::int32_t CloseDevFile() override;
    std::int32_t ViewHTMLFile(const char *file, const char *directory) override;
    std::int32_t ShutdownSystem() override;

private:
    // The function's address, binding it at its first use.
    corvane::Result<void *> Address(SensorFunction function);
    // Calls `function` as an `Fn`; 0 when it cannot be bound (the failure
    // handler is told).
    template <typename Fn, typename... Args>
    auto Call(SensorFunction function, Args... args);

    std::string file_;
    std::mutex mutex_;
    std::function<void(const std::string &)> failureHandler_;
    void *handle_ = nullptr;
    std::array<void *, kSensorFunctionCount> slots_{};
};

}  // namespace corvmon
