// A stand-in interface library for corvsense: fixed readings, and a log of
// the device calls (open, initial, close) appended to the file named by
// CORVSENSE_FAKE_LOG. CORVSENSE_FAKE_OPEN=fail:N, CORVSENSE_FAKE_INITIAL=
// fail:N and CORVSENSE_FAKE_READ=fail:N (the status word's read) make the
// call fail with pending error code N. A file named by CORVSENSE_FAKE_SWITCHES
// holding NAME=VALUE lines is read at each call and overrides the
// environment, so a running program's library can start or stop failing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sensor_api.h"

namespace {

int32_t g_pending = 0;

void Log(const char *what) {
    const char *path = std::getenv("CORVSENSE_FAKE_LOG");
    if (path == nullptr) return;
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", what);
        std::fclose(file);
    }
}

// The switch's value: its line in the switches file, else the environment's.
std::string Switch(const char *name) {
    const std::string prefix = std::string(name) + "=";
    if (const char *path = std::getenv("CORVSENSE_FAKE_SWITCHES")) {
        if (std::FILE *file = std::fopen(path, "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, file) != nullptr) {
                const std::string text(line, std::strcspn(line, "\n"));
                if (text.compare(0, prefix.size(), prefix) != 0) continue;
                std::fclose(file);
                return text.substr(prefix.size());
            }
            std::fclose(file);
        }
    }
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

// 1 unless the switch reads fail:N, which sets the pending code N.
int32_t Outcome(const char *name) {
    const std::string value = Switch(name);
    if (value.compare(0, 5, "fail:") != 0) return 1;
    g_pending = std::atoi(value.c_str() + 5);
    return 0;
}

}  // namespace

extern "C" {

SENSOR_EXPORT int32_t SENSOR_CALL DRV_OpenDevFile(void) {
    Log("open");
    return Outcome("CORVSENSE_FAKE_OPEN");
}
SENSOR_EXPORT int32_t SENSOR_CALL DRV_CloseDevFile(void) {
    Log("close");
    return 1;
}
SENSOR_EXPORT int32_t SENSOR_CALL DRVB_Initial(HardwareInfoB *info) {
    Log("initial");
    if (Outcome("CORVSENSE_FAKE_INITIAL") == 0) return 0;
    info->BridgeType = 2;
    info->SmbusBase = 0x5000;
    info->ChipId = 0x30;
    std::strcpy(info->BusName, "Intel W78x");
    return 1;
}
SENSOR_EXPORT int32_t SENSOR_CALL DRV_GetErrorCode(void) {
    const int32_t code = g_pending;
    g_pending = 0;
    return code;
}
SENSOR_EXPORT int32_t SENSOR_CALL DRV_QueryFunctionSet(int32_t *set) {
    set[0] = 61;
    set[1] = set[2] = set[3] = 3;
    return 1;
}
SENSOR_EXPORT int32_t SENSOR_CALL DRV_RegisterStatus(int32_t *status) {
    *status = 0x1234;
    return Outcome("CORVSENSE_FAKE_READ");
}
SENSOR_EXPORT float SENSOR_CALL DRV_QueryVoltage(int32_t mask) {
    return mask == SENSOR_VOLT_VCORE_CPU2 ? 0.0f : 1.5f;
}
SENSOR_EXPORT int32_t SENSOR_CALL DRV_QueryTemperature(int32_t, float *c, float *f) {
    *c = 40.0f;
    *f = 104.0f;
    return 1;
}
#ifndef FAKE_OMIT_QUERY_FAN
SENSOR_EXPORT int32_t SENSOR_CALL DRV_QueryFanSpeed(int32_t) { return 4500; }
#endif

#define FAKE_VOLTS(name) \
    SENSOR_EXPORT float SENSOR_CALL name(void) { return 3.0f; }
#define FAKE_VOLT_LIMIT(name)                                      \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char, float *volts) {   \
        *volts = 1.0f;                                             \
        return 1;                                                  \
    }
#define FAKE_TEMP(name)                                               \
    SENSOR_EXPORT int32_t SENSOR_CALL name(float *c, float *f) {      \
        *c = 30.0f;                                                   \
        *f = 86.0f;                                                   \
        return 1;                                                     \
    }
#define FAKE_TEMP_LIMIT(name)                                                    \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char, char, float *c, float *f) {     \
        *c = 60.0f;                                                              \
        *f = 140.0f;                                                             \
        return 1;                                                                \
    }
#define FAKE_FAN_LIMIT(name)                                       \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char, int32_t *rpm) {   \
        *rpm = 2000;                                               \
        return 1;                                                  \
    }

FAKE_VOLTS(DRV_VinN5Voltage)
FAKE_VOLTS(DRV_5VSB)
FAKE_VOLTS(DRV_VBattery)
FAKE_VOLT_LIMIT(DRV_VCoreaHighLimit)
FAKE_VOLT_LIMIT(DRV_VCoreaLowLimit)
FAKE_VOLT_LIMIT(DRV_Vinr0HighLimit)
FAKE_VOLT_LIMIT(DRV_Vinr0LowLimit)
FAKE_VOLT_LIMIT(DRV_VinP3_3HighLimit)
FAKE_VOLT_LIMIT(DRV_VinP3_3LowLimit)
FAKE_VOLT_LIMIT(DRV_VinP5HighLimit)
FAKE_VOLT_LIMIT(DRV_VinP5LowLimit)
FAKE_VOLT_LIMIT(DRV_VinP12HighLimit)
FAKE_VOLT_LIMIT(DRV_VinP12LowLimit)
FAKE_VOLT_LIMIT(DRV_VinN12HighLimit)
FAKE_VOLT_LIMIT(DRV_VinN12LowLimit)
FAKE_VOLT_LIMIT(DRV_VinN5HighLimit)
FAKE_VOLT_LIMIT(DRV_VinN5LowLimit)
FAKE_VOLT_LIMIT(DRV_5VSBHighLimit)
FAKE_VOLT_LIMIT(DRV_5VSBLowLimit)
FAKE_VOLT_LIMIT(DRV_VBatteryHighLimit)
FAKE_VOLT_LIMIT(DRV_VBatteryLowLimit)
FAKE_TEMP(DRV_SYSTemperature)
FAKE_TEMP_LIMIT(DRV_SYSTempHighLimit)
FAKE_TEMP_LIMIT(DRV_SYSTempLowLimit)
FAKE_TEMP_LIMIT(DRV_CPUTempHighLimit)
FAKE_TEMP_LIMIT(DRV_CPUTempLowLimit)
FAKE_TEMP_LIMIT(DRV_THRTempHighLimit)
FAKE_TEMP_LIMIT(DRV_THRTempLowLimit)
FAKE_FAN_LIMIT(DRV_CPUFanSpeedLowLimit)
FAKE_FAN_LIMIT(DRV_CHAFanSpeedLowLimit)
FAKE_FAN_LIMIT(DRV_PWRFanSpeedLowLimit)

}  // extern "C"
