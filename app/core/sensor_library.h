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
// directory) can put another library in its place. A library that cannot
// be loaded (missing, truncated, damaged) or lacks a function raises
// BindingError (naming the file or function) instead of crashing; after
// start-up an installed failure handler takes over (it reports and ends the
// program).
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/module.h"
#include "sensor_api.h"

namespace corvmon {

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
};

// The directory the interface library is loaded from, for a program whose
// own directory is `programDirectory`: that directory itself when the
// library sits there (the runnable directory), else the installed tree's
// private library directory (LayoutAround). Empty when `programDirectory` is.
std::string SensorLibraryDirectory(const std::string &programDirectory);

// The interface library's absolute path: SensorLibraryDirectory joined
// with its file name.
std::string SensorLibraryPath(const std::string &programDirectory);

// The library file could not be loaded, or lacks a function.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DynamicSensorLibrary final : public SensorLibrary {
public:
    // `file` is the library's absolute path; anything else is refused at
    // the first call (BindingError), never searched for.
    explicit DynamicSensorLibrary(std::string file);
    ~DynamicSensorLibrary() override;
    DynamicSensorLibrary(const DynamicSensorLibrary &) = delete;
    DynamicSensorLibrary &operator=(const DynamicSensorLibrary &) = delete;

    // Called with the message when a binding fails, before BindingError is
    // thrown. Installed after start-up so that a failure on a later call
    // (from any thread) is reported and ends the program; it should not
    // return. Without a handler the BindingError is thrown to the caller.
    void SetFailureHandler(std::function<void(const std::string &)> handler);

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
    void *Bind(void *&slot, const char *name);
    template <typename Fn>
    Fn Get(void *&slot, const char *name) {
        return reinterpret_cast<Fn>(Bind(slot, name));
    }

    std::string file_;
    std::mutex mutex_;
    std::function<void(const std::string &)> failureHandler_;
    void *handle_ = nullptr;
    void *openDevFile_ = nullptr;
    void *initialB_ = nullptr;
    void *getErrorCode_ = nullptr;
    void *queryVoltage_ = nullptr;
    void *queryTemperature_ = nullptr;
    void *queryFanSpeed_ = nullptr;
    void *closeDevFile_ = nullptr;
    void *viewHtmlFile_ = nullptr;
    void *shutdownSystem_ = nullptr;
};

}  // namespace corvmon
