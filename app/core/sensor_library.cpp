// Binds the sensor interface library's functions by name at the first Bind
// or call of each: the library file is opened, by its absolute path, at the
// first of any of them.
#include "sensor_library.h"

#include <type_traits>

#include "install_layout.h"

#include "platform/module.h"

namespace corvmon {

namespace {
using OpenFn = std::int32_t(SENSOR_CALL *)();
using InitialBFn = std::int32_t(SENSOR_CALL *)(HardwareInfoB *);
using QueryVoltageFn = float(SENSOR_CALL *)(std::int32_t);
using QueryTemperatureFn = std::int32_t(SENSOR_CALL *)(std::int32_t, float *, float *);
using QueryFanSpeedFn = std::int32_t(SENSOR_CALL *)(std::int32_t);
using ViewHtmlFn = std::int32_t(SENSOR_CALL *)(const char *, const char *);

// In the order of SensorFunction.
constexpr std::array<const char *, kSensorFunctionCount> kFunctionNames{
    "DRV_OpenDevFile",   "DRVB_Initial",     "DRV_GetErrorCode", "DRV_QueryVoltage",  "DRV_QueryTemperature",
    "DRV_QueryFanSpeed", "DRV_CloseDevFile", "DRV_ViewHTMLFile", "DRV_ShutdownSystem"};
}  // namespace

const char *SensorFunctionName(SensorFunction function) {
    return kFunctionNames[static_cast<std::size_t>(function)];
}

std::string SensorLibraryDirectory(const std::string &programDirectory) {
    return LayoutAround(programDirectory).libraryDir;
}

std::string SensorLibraryPath(const std::string &programDirectory) {
    std::string directory = SensorLibraryDirectory(programDirectory);
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    return directory + platform::LibraryFileName("sensgate");
}

DynamicSensorLibrary::DynamicSensorLibrary(std::string file) : file_(std::move(file)) {}

DynamicSensorLibrary::~DynamicSensorLibrary() {
    // The library (and the chip module it loaded) stays until the process
    // ends: the device connection is closed through DRV_CloseDevFile only.
}

void DynamicSensorLibrary::SetFailureHandler(std::function<void(const std::string &)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    failureHandler_ = std::move(handler);
}

corvane::Result<void *> DynamicSensorLibrary::Address(SensorFunction function) {
    std::lock_guard<std::mutex> lock(mutex_);
    void *&slot = slots_[static_cast<std::size_t>(function)];
    if (slot != nullptr) return slot;
    if (handle_ == nullptr) {
        std::string why;
        handle_ = platform::LoadLibraryAbsolute(file_, &why);
        if (handle_ == nullptr) return corvane::Fail("Cannot load " + file_ + ": " + why);
    }
    const char *name = SensorFunctionName(function);
    slot = platform::LookupSymbol(handle_, name);
    if (slot == nullptr) return corvane::Fail(std::string("The function ") + name + " is missing from " + file_ + ".");
    return slot;
}

corvane::Result<void> DynamicSensorLibrary::Bind(SensorFunction function) {
    const corvane::Result<void *> address = Address(function);
    if (!address) return corvane::Fail(address.error());
    return corvane::Ok();
}

template <typename Fn, typename... Args>
auto DynamicSensorLibrary::Call(SensorFunction function, Args... args) {
    using Answer = std::invoke_result_t<Fn, Args...>;
    const corvane::Result<void *> address = Address(function);
    if (!address) {
        std::function<void(const std::string &)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler = failureHandler_;
        }
        if (handler) handler(address.error());
        return Answer{};
    }
    return reinterpret_cast<Fn>(*address)(args...);
}

std::int32_t DynamicSensorLibrary::OpenDevFile() { return Call<OpenFn>(SensorFunction::OpenDevFile); }

std::int32_t DynamicSensorLibrary::InitialB(HardwareInfoB *info) {
    return Call<InitialBFn>(SensorFunction::InitialB, info);
}

std::int32_t DynamicSensorLibrary::GetErrorCode() { return Call<OpenFn>(SensorFunction::GetErrorCode); }

float DynamicSensorLibrary::QueryVoltage(std::int32_t mask) {
    return Call<QueryVoltageFn>(SensorFunction::QueryVoltage, mask);
}

std::int32_t DynamicSensorLibrary::QueryTemperature(std::int32_t mask, float *celsius, float *fahrenheit) {
    return Call<QueryTemperatureFn>(SensorFunction::QueryTemperature, mask, celsius, fahrenheit);
}

std::int32_t DynamicSensorLibrary::QueryFanSpeed(std::int32_t mask) {
    return Call<QueryFanSpeedFn>(SensorFunction::QueryFanSpeed, mask);
}

std::int32_t DynamicSensorLibrary::CloseDevFile() { return Call<OpenFn>(SensorFunction::CloseDevFile); }

std::int32_t DynamicSensorLibrary::ViewHTMLFile(const char *file, const char *directory) {
    return Call<ViewHtmlFn>(SensorFunction::ViewHTMLFile, file, directory);
}

std::int32_t DynamicSensorLibrary::ShutdownSystem() { return Call<OpenFn>(SensorFunction::ShutdownSystem); }

}  // namespace corvmon
