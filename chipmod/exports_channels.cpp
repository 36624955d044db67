// The channel entry points of the chip module: readings, limits, queries,
// status. Each is a thin wrapper over the channel tables that holds the
// module's lock for its whole call (chip_lock.h).
#include "chip_lock.h"
#include "queries.h"
#include "sensor_api.h"
#include "thermal_channels.h"
#include "voltage_channels.h"

using chipmod::Bound;
using chipmod::Fan;
using chipmod::Sensor;
using chipmod::Voltage;

#define CHIPMOD_VOLTAGE_READING(name, channel)       \
    SENSOR_EXPORT float SENSOR_CALL name(void) {       \
        const chipmod::EntryGuard guard;               \
        return chipmod::ReadVoltage(Voltage::channel); \
    }

#define CHIPMOD_VOLTAGE_LIMIT(name, channel)                           \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char mode, float *volts) { \
        const chipmod::EntryGuard guard;                              \
        return chipmod::VoltageLimit(Voltage::channel, mode, volts);  \
    }

#define CHIPMOD_TEMPERATURE(name, sensor)                                               \
    SENSOR_EXPORT int32_t SENSOR_CALL name(float *celsius, float *fahrenheit) {         \
        const chipmod::EntryGuard guard;                                                \
        return chipmod::ReadTemperature(Sensor::sensor, celsius, fahrenheit);           \
    }

#define CHIPMOD_TEMPERATURE_LIMIT(name, sensor, bound)                                         \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char mode, char unit, float *celsius,               \
                                           float *fahrenheit) {                                \
        const chipmod::EntryGuard guard;                                                       \
        return chipmod::TemperatureLimit(Sensor::sensor, Bound::bound, mode, unit, celsius,    \
                                         fahrenheit);                                          \
    }

#define CHIPMOD_FAN(name, fan)                     \
    SENSOR_EXPORT int32_t SENSOR_CALL name(void) { \
        const chipmod::EntryGuard guard;           \
        return chipmod::ReadFanSpeed(Fan::fan);    \
    }

#define CHIPMOD_FAN_LIMIT(name, fan)                                    \
    SENSOR_EXPORT int32_t SENSOR_CALL name(char mode, int32_t *rpm) {  \
        const chipmod::EntryGuard guard;                                \
        return chipmod::FanLowLimit(Fan::fan, mode, rpm);               \
    }

extern "C" {

CHIPMOD_VOLTAGE_READING(HW_VCoreaVoltage, VCorea)
CHIPMOD_VOLTAGE_READING(HW_Vinr0Voltage, Vinr0)
CHIPMOD_VOLTAGE_READING(HW_VinP3_3Voltage, VinP3_3)
CHIPMOD_VOLTAGE_READING(HW_VinP5Voltage, VinP5)
CHIPMOD_VOLTAGE_READING(HW_VinP12Voltage, VinP12)
CHIPMOD_VOLTAGE_READING(HW_VinN12Voltage, VinN12)
CHIPMOD_VOLTAGE_READING(HW_VinN5Voltage, VinN5)
CHIPMOD_VOLTAGE_READING(HW_5VSB, V5VSB)
CHIPMOD_VOLTAGE_READING(HW_VBattery, VBattery)

CHIPMOD_VOLTAGE_LIMIT(HW_VCoreaHighLimit, VCoreaHigh)
CHIPMOD_VOLTAGE_LIMIT(HW_VCoreaLowLimit, VCoreaLow)
CHIPMOD_VOLTAGE_LIMIT(HW_Vinr0HighLimit, Vinr0High)
CHIPMOD_VOLTAGE_LIMIT(HW_Vinr0LowLimit, Vinr0Low)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP3_3HighLimit, VinP3_3High)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP3_3LowLimit, VinP3_3Low)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP5HighLimit, VinP5High)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP5LowLimit, VinP5Low)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP12HighLimit, VinP12High)
CHIPMOD_VOLTAGE_LIMIT(HW_VinP12LowLimit, VinP12Low)
CHIPMOD_VOLTAGE_LIMIT(HW_VinN12HighLimit, VinN12High)
CHIPMOD_VOLTAGE_LIMIT(HW_VinN12LowLimit, VinN12Low)
CHIPMOD_VOLTAGE_LIMIT(HW_VinN5HighLimit, VinN5High)
CHIPMOD_VOLTAGE_LIMIT(HW_VinN5LowLimit, VinN5Low)
CHIPMOD_VOLTAGE_LIMIT(HW_5VSBHighLimit, V5VSBHigh)
CHIPMOD_VOLTAGE_LIMIT(HW_5VSBLowLimit, V5VSBLow)
CHIPMOD_VOLTAGE_LIMIT(HW_VBatteryHighLimit, VBatteryHigh)
CHIPMOD_VOLTAGE_LIMIT(HW_VBatteryLowLimit, VBatteryLow)

CHIPMOD_TEMPERATURE(HW_SYSTemperature, SYS)
CHIPMOD_TEMPERATURE(HW_CPUTemperature, CPU)
CHIPMOD_TEMPERATURE(HW_THRTemperature, THR)

CHIPMOD_TEMPERATURE_LIMIT(HW_SYSTempHighLimit, SYS, High)
CHIPMOD_TEMPERATURE_LIMIT(HW_SYSTempLowLimit, SYS, Low)
CHIPMOD_TEMPERATURE_LIMIT(HW_CPUTempHighLimit, CPU, High)
CHIPMOD_TEMPERATURE_LIMIT(HW_CPUTempLowLimit, CPU, Low)
CHIPMOD_TEMPERATURE_LIMIT(HW_THRTempHighLimit, THR, High)
CHIPMOD_TEMPERATURE_LIMIT(HW_THRTempLowLimit, THR, Low)

CHIPMOD_FAN(HW_CPUFanSpeed, CPU)
CHIPMOD_FAN(HW_CHAFanSpeed, CHA)
CHIPMOD_FAN(HW_PWRFanSpeed, PWR)

CHIPMOD_FAN_LIMIT(HW_CPUFanSpeedLowLimit, CPU)
CHIPMOD_FAN_LIMIT(HW_CHAFanSpeedLowLimit, CHA)
CHIPMOD_FAN_LIMIT(HW_PWRFanSpeedLowLimit, PWR)

SENSOR_EXPORT float SENSOR_CALL HW_QueryVoltage(int32_t mask) {
    const chipmod::EntryGuard guard;
    return chipmod::QueryVoltage(mask);
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryTemperature(int32_t mask, float *celsius,
                                                      float *fahrenheit) {
    const chipmod::EntryGuard guard;
    return chipmod::QueryTemperature(mask, celsius, fahrenheit);
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryFanSpeed(int32_t mask) {
    const chipmod::EntryGuard guard;
    return chipmod::QueryFanSpeed(mask);
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_QueryFunctionSet(int32_t *set) {
    const chipmod::EntryGuard guard;
    return chipmod::QueryFunctionSet(set);
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_RegisterStatus(int32_t *status) {
    const chipmod::EntryGuard guard;
    return chipmod::RegisterStatus(status);
}

SENSOR_EXPORT int32_t SENSOR_CALL HW_ResetChassis(void) {
    const chipmod::EntryGuard guard;
    return chipmod::ResetChassis();
}

}  // extern "C"
