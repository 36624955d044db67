// Binds the sensor interface library's functions by name at the first call
// of each: the library file is opened, by its absolute path, at the first
// call of any of them.
#include "sensor_library.h"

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
}  // namespace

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

void *DynamicSensorLibrary::Bind(void *&slot, const char *name) {
    std::string failure;
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slot != nullptr) return slot;
        if (handle_ == nullptr) {
            std::string why;
            handle_ = platform::LoadLibraryAbsolute(file_, &why);
            if (handle_ == nullptr) failure = "Cannot load " + file_ + ": " + why;
        }
        if (failure.empty()) {
            void *address = platform::LookupSymbol(handle_, name);
            if (address != nullptr) {
                slot = address;
                return slot;
            }
            failure = std::string("The function ") + name + " is missing from " + file_ + ".";
        }
        handler = failureHandler_;
    }
    if (handler) handler(failure);
    throw BindingError(failure);
}

std::int32_t DynamicSensorLibrary::OpenDevFile() {
    return Get<OpenFn>(openDevFile_, "DRV_OpenDevFile")();
}

std::int32_t DynamicSensorLibrary::InitialB(HardwareInfoB *info) {
    return Get<InitialBFn>(initialB_, "DRVB_Initial")(info);
}

std::int32_t DynamicSensorLibrary::GetErrorCode() {
    return Get<OpenFn>(getErrorCode_, "DRV_GetErrorCode")();
}

float DynamicSensorLibrary::QueryVoltage(std::int32_t mask) {
    return Get<QueryVoltageFn>(queryVoltage_, "DRV_QueryVoltage")(mask);
}

std::int32_t DynamicSensorLibrary::QueryTemperature(std::int32_t mask, float *celsius,
                                                    float *fahrenheit) {
    return Get<QueryTemperatureFn>(queryTemperature_, "DRV_QueryTemperature")(mask, celsius, fahrenheit);
}

std::int32_t DynamicSensorLibrary::QueryFanSpeed(std::int32_t mask) {
    return Get<QueryFanSpeedFn>(queryFanSpeed_, "DRV_QueryFanSpeed")(mask);
}

std::int32_t DynamicSensorLibrary::CloseDevFile() {
    return Get<OpenFn>(closeDevFile_, "DRV_CloseDevFile")();
}

std::int32_t DynamicSensorLibrary::ViewHTMLFile(const char *file, const char *directory) {
    return Get<ViewHtmlFn>(viewHtmlFile_, "DRV_ViewHTMLFile")(file, directory);
}

std::int32_t DynamicSensorLibrary::ShutdownSystem() {
    return Get<OpenFn>(shutdownSystem_, "DRV_ShutdownSystem")();
}

}  // namespace corvmon
