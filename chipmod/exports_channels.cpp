// The channel entry points of the chip module (readings, limits, queries,
// status). Placeholders: each answers 0 until the channel tables exist.
#include "sensor_api.h"

extern "C" {

SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryFunctionSet(int32_t*) { return 0; }
SENSOR_EXPORT float SENSOR_CALL HW_VCoreaVoltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_Vinr0Voltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VinP3_3Voltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VinP5Voltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VinP12Voltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VinN12Voltage(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VinN5Voltage(void) { return 0.0f; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CPUTemperature(float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CPUFanSpeed(void) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CHAFanSpeed(void) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_PWRFanSpeed(void) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VCoreaHighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VCoreaLowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_Vinr0HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_Vinr0LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP3_3HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP3_3LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP5HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP5LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP12HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinP12LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinN12HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinN12LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinN5HighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VinN5LowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CPUTempHighLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CPUTempLowLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CPUFanSpeedLowLimit(char, int32_t*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_CHAFanSpeedLowLimit(char, int32_t*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_PWRFanSpeedLowLimit(char, int32_t*) { return 0; }
SENSOR_EXPORT float SENSOR_CALL HW_5VSB(void) { return 0.0f; }
SENSOR_EXPORT float SENSOR_CALL HW_VBattery(void) { return 0.0f; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_5VSBHighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_5VSBLowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VBatteryHighLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_VBatteryLowLimit(char, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_SYSTemperature(float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_THRTemperature(float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_SYSTempHighLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_SYSTempLowLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_THRTempHighLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_THRTempLowLimit(char, char, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_ResetChassis(void) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_RegisterStatus(int32_t*) { return 0; }
SENSOR_EXPORT float SENSOR_CALL HW_QueryVoltage(int32_t) { return 0.0f; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryTemperature(int32_t, float*, float*) { return 0; }
SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryFanSpeed(int32_t) { return 0; }

}  // extern "C"
