/*
 * The sensor function set shared by corvmon, sensgate and chipmod.
 *
 * sensgate exports the DRV_* / DRVB_* half, chipmod the HW_* / HWB_* half.
 * Every DRV_ entry forwards to the HW_ entry of the same stem (DRVB_ to HWB_),
 * except DRV_ViewHTMLFile and DRV_ShutdownSystem, which live in sensgate only.
 *
 * Only plain values and caller-owned memory cross: nothing is allocated on
 * one side and freed on the other. A failure is a 0 result plus a pending
 * error code that DRV_GetErrorCode / HW_GetErrorCode read and clear.
 * Calls may come from several threads and processes at once: chipmod runs
 * each call under one lock of its own and each chip sequence under a lock
 * shared by every process of the machine; sensgate runs open, close and
 * the error code one at a time.
 */
#ifndef CORVANE_SENSOR_API_H
#define CORVANE_SENSOR_API_H

#include <stddef.h>
#include <stdint.h>

/* Windows standard calling convention on 32-bit Windows, the platform's
 * default everywhere else. Names are always plain, undecorated C names. */
#if defined(_WIN32) && !defined(_WIN64)
#define SENSOR_CALL __stdcall
#else
#define SENSOR_CALL
#endif

/* Visibility of the entry points. The libraries are compiled with hidden
 * visibility; only the function set is made visible (and a linker version
 * script or .def file limits the export table to exactly these names). */
#if defined(_WIN32)
#define SENSOR_EXPORT
#elif defined(__GNUC__)
#define SENSOR_EXPORT __attribute__((visibility("default")))
#else
#define SENSOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records --------------------------------------------------------- */

/* Filled by HW_Initial / DRV_Initial. Fields in this order, no gaps. */
typedef struct HardwareInfo {
    int16_t BridgeType;  /* 2: supported south bridge found; 0: none */
    uint16_t SmbusBase;  /* SMBus I/O base, bit 0 clear; 0xFFFF when none */
    int32_t ChipId;      /* chip ID byte sign-extended to 16, zero-extended to 32 */
    char BusName[40];    /* "Intel W78x" / "Via W78x"; untouched when no bridge */
} HardwareInfo;

/* Filled by HWB_Initial / DRVB_Initial, and only when the call succeeds.
 * BusName points to the caller's buffer of at least 11 bytes. */
typedef struct HardwareInfoB {
    int16_t BridgeType;
    uint16_t SmbusBase;
    int32_t ChipId;
    char *BusName;
} HardwareInfoB;

/* ---- channel masks ----------------------------------------------------- */

enum {
    SENSOR_VOLT_VINR0 = 0x0002,
    SENSOR_VOLT_P3_3 = 0x0004,
    SENSOR_VOLT_P5 = 0x0008,
    SENSOR_VOLT_P12 = 0x0010,
    SENSOR_VOLT_N12 = 0x0020,
    SENSOR_VOLT_VCORE_CPU1 = 0x0200,
    SENSOR_VOLT_VCORE_CPU2 = 0x0400,

    SENSOR_TEMP_CPU = 0x08,
    SENSOR_TEMP_THR = 0x20,
    /* the monitor program's two spare temperature entries: no sensor
     * answers to them, both variables stay as they were */
    SENSOR_TEMP_NONE_1 = 0x10,
    SENSOR_TEMP_NONE_2 = 0x40,

    SENSOR_FAN_CPU = 0x08,
    SENSOR_FAN_CHA = 0x10,
    SENSOR_FAN_PWR = 0x20,
    SENSOR_FAN_NONE = 0x40
};

/* ---- pending error codes ----------------------------------------------- */

enum {
    SENSOR_ERR_NONE = 0,
    SENSOR_ERR_CHIP_ID = 1,        /* chipmod: chip ID not 0x30, 0x10 or 0x11 */
    SENSOR_ERR_HW_INFO = 2,        /* set by nothing; the program keeps a text */
    SENSOR_ERR_MODULE_LOAD = 3,    /* sensgate: chip module failed to load */
    SENSOR_ERR_ENTRY_MISSING = 4,  /* sensgate: an entry point is missing */
    SENSOR_ERR_DEVICE_OPEN = 5,    /* chipmod: port driver device failed to open */
    SENSOR_ERR_NO_BRIDGE = 6       /* chipmod: no supported south bridge on bus 0 */
};

/* ---- the forwarded function set ---------------------------------------- *
 * One row per chipmod entry point, in the order sensgate binds them:
 *   X(kind, result type, sensgate name, chipmod name, parameter list, argument list)
 * kind is FORWARD for the 52 entries sensgate passes on unchanged, LIFECYCLE
 * for the three it implements itself (open, close, error code).
 * Mode letters: 'r' reads the chip's limit register into the caller's
 * variable(s); any other letter writes (see each group). Unit letters: 'C'
 * or 'F', used by temperature limit writes only. Temperatures fill two
 * floats, Celsius first, Fahrenheit second. Fan speeds are rpm, -1 for a
 * stopped fan, 0 when no speed can be computed.
 */
#define SENSOR_FORWARDED_FUNCTIONS(X)                                                              \
    /* 1 opened / 0 failed; sensgate loads and binds the chip module first */                     \
    X(LIFECYCLE, int32_t, DRV_OpenDevFile, HW_OpenDevFile, (void), ())                                         \
    /* 1 found a supported bridge and an accepted chip; fills *info */                             \
    X(FORWARD, int32_t, DRV_Initial, HW_Initial, (HardwareInfo * info), (info))                              \
    /* 1 closed (sensgate then unloads the module) / 0 failed */                                    \
    X(LIFECYCLE, int32_t, DRV_CloseDevFile, HW_CloseDevFile, (void), ())                                       \
    /* as DRV_Initial; writes *info and its name buffer only on success */                          \
    X(FORWARD, int32_t, DRVB_Initial, HWB_Initial, (HardwareInfoB * info), (info))                           \
    /* the byte read, zero-extended (0..255) */                                                     \
    X(FORWARD, int32_t, DRVB_InPortB, HWB_InPortB, (uint16_t port), (port))                                  \
    /* always 1 */                                                                                  \
    X(FORWARD, int32_t, DRVB_OutPortB, HWB_OutPortB, (uint16_t port, uint8_t value), (port, value))          \
    /* the pending code, which is cleared */                                                        \
    X(LIFECYCLE, int32_t, DRV_GetErrorCode, HW_GetErrorCode, (void), ())                                       \
    /* writes 61, 3, 3, 3; returns 1 */                                                             \
    X(FORWARD, int32_t, DRV_QueryFunctionSet, HW_QueryFunctionSet, (int32_t * set), (set))                   \
    /* readings in volts */                                                                         \
    X(FORWARD, float, DRV_VCoreaVoltage, HW_VCoreaVoltage, (void), ())                                       \
    X(FORWARD, float, DRV_Vinr0Voltage, HW_Vinr0Voltage, (void), ())                                         \
    X(FORWARD, float, DRV_VinP3_3Voltage, HW_VinP3_3Voltage, (void), ())                                     \
    X(FORWARD, float, DRV_VinP5Voltage, HW_VinP5Voltage, (void), ())                                         \
    X(FORWARD, float, DRV_VinP12Voltage, HW_VinP12Voltage, (void), ())                                       \
    X(FORWARD, float, DRV_VinN12Voltage, HW_VinN12Voltage, (void), ())                                       \
    X(FORWARD, float, DRV_VinN5Voltage, HW_VinN5Voltage, (void), ())                                         \
    /* returns 1 */                                                                                 \
    X(FORWARD, int32_t, DRV_CPUTemperature, HW_CPUTemperature, (float *celsius, float *fahrenheit),          \
      (celsius, fahrenheit))                                                                        \
    X(FORWARD, int32_t, DRV_CPUFanSpeed, HW_CPUFanSpeed, (void), ())                                         \
    X(FORWARD, int32_t, DRV_CHAFanSpeed, HW_CHAFanSpeed, (void), ())                                         \
    X(FORWARD, int32_t, DRV_PWRFanSpeed, HW_PWRFanSpeed, (void), ())                                         \
    /* voltage limits: returns 1 */                                                                 \
    X(FORWARD, int32_t, DRV_VCoreaHighLimit, HW_VCoreaHighLimit, (char mode, float *volts), (mode, volts))   \
    X(FORWARD, int32_t, DRV_VCoreaLowLimit, HW_VCoreaLowLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_Vinr0HighLimit, HW_Vinr0HighLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_Vinr0LowLimit, HW_Vinr0LowLimit, (char mode, float *volts), (mode, volts))       \
    X(FORWARD, int32_t, DRV_VinP3_3HighLimit, HW_VinP3_3HighLimit, (char mode, float *volts), (mode, volts)) \
    X(FORWARD, int32_t, DRV_VinP3_3LowLimit, HW_VinP3_3LowLimit, (char mode, float *volts), (mode, volts))   \
    X(FORWARD, int32_t, DRV_VinP5HighLimit, HW_VinP5HighLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_VinP5LowLimit, HW_VinP5LowLimit, (char mode, float *volts), (mode, volts))       \
    X(FORWARD, int32_t, DRV_VinP12HighLimit, HW_VinP12HighLimit, (char mode, float *volts), (mode, volts))   \
    X(FORWARD, int32_t, DRV_VinP12LowLimit, HW_VinP12LowLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_VinN12HighLimit, HW_VinN12HighLimit, (char mode, float *volts), (mode, volts))   \
    X(FORWARD, int32_t, DRV_VinN12LowLimit, HW_VinN12LowLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_VinN5HighLimit, HW_VinN5HighLimit, (char mode, float *volts), (mode, volts))     \
    X(FORWARD, int32_t, DRV_VinN5LowLimit, HW_VinN5LowLimit, (char mode, float *volts), (mode, volts))       \
    /* temperature limits: 1, or 0 for a write naming a unit other than C or F */                  \
    X(FORWARD, int32_t, DRV_CPUTempHighLimit, HW_CPUTempHighLimit,                                           \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    X(FORWARD, int32_t, DRV_CPUTempLowLimit, HW_CPUTempLowLimit,                                             \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    /* fan low limits: 1, or 0 for a read that finds no speed */                                    \
    X(FORWARD, int32_t, DRV_CPUFanSpeedLowLimit, HW_CPUFanSpeedLowLimit, (char mode, int32_t *rpm),          \
      (mode, rpm))                                                                                  \
    X(FORWARD, int32_t, DRV_CHAFanSpeedLowLimit, HW_CHAFanSpeedLowLimit, (char mode, int32_t *rpm),          \
      (mode, rpm))                                                                                  \
    X(FORWARD, int32_t, DRV_PWRFanSpeedLowLimit, HW_PWRFanSpeedLowLimit, (char mode, int32_t *rpm),          \
      (mode, rpm))                                                                                  \
    X(FORWARD, float, DRV_5VSB, HW_5VSB, (void), ())                                                         \
    X(FORWARD, float, DRV_VBattery, HW_VBattery, (void), ())                                                 \
    X(FORWARD, int32_t, DRV_5VSBHighLimit, HW_5VSBHighLimit, (char mode, float *volts), (mode, volts))       \
    X(FORWARD, int32_t, DRV_5VSBLowLimit, HW_5VSBLowLimit, (char mode, float *volts), (mode, volts))         \
    X(FORWARD, int32_t, DRV_VBatteryHighLimit, HW_VBatteryHighLimit, (char mode, float *volts),              \
      (mode, volts))                                                                                \
    X(FORWARD, int32_t, DRV_VBatteryLowLimit, HW_VBatteryLowLimit, (char mode, float *volts), (mode, volts)) \
    X(FORWARD, int32_t, DRV_SYSTemperature, HW_SYSTemperature, (float *celsius, float *fahrenheit),          \
      (celsius, fahrenheit))                                                                        \
    X(FORWARD, int32_t, DRV_THRTemperature, HW_THRTemperature, (float *celsius, float *fahrenheit),          \
      (celsius, fahrenheit))                                                                        \
    X(FORWARD, int32_t, DRV_SYSTempHighLimit, HW_SYSTempHighLimit,                                           \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    X(FORWARD, int32_t, DRV_SYSTempLowLimit, HW_SYSTempLowLimit,                                             \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    X(FORWARD, int32_t, DRV_THRTempHighLimit, HW_THRTempHighLimit,                                           \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    X(FORWARD, int32_t, DRV_THRTempLowLimit, HW_THRTempLowLimit,                                             \
      (char mode, char unit, float *celsius, float *fahrenheit), (mode, unit, celsius, fahrenheit)) \
    /* clears the chassis-intrusion latch; returns 1 */                                             \
    X(FORWARD, int32_t, DRV_ResetChassis, HW_ResetChassis, (void), ())                                       \
    /* *status = interrupt status 1 << 8 | interrupt status 2; returns 1 */                         \
    X(FORWARD, int32_t, DRV_RegisterStatus, HW_RegisterStatus, (int32_t * status), (status))                 \
    /* the reading the mask names; -1.0 for a mask of a channel the board lacks */                  \
    X(FORWARD, float, DRV_QueryVoltage, HW_QueryVoltage, (int32_t mask), (mask))                             \
    /* fills both floats for masks 0x08 and 0x20, leaves them otherwise; returns 1 */               \
    X(FORWARD, int32_t, DRV_QueryTemperature, HW_QueryTemperature,                                           \
      (int32_t mask, float *celsius, float *fahrenheit), (mask, celsius, fahrenheit))               \
    /* rpm as the fan's reading; -1 for mask 0x40 */                                                \
    X(FORWARD, int32_t, DRV_QueryFanSpeed, HW_QueryFanSpeed, (int32_t mask), (mask))

#define SENSOR_DECLARE_BOTH_(kind, ret, drv, hw, params, args) \
    SENSOR_EXPORT ret SENSOR_CALL drv params;            \
    SENSOR_EXPORT ret SENSOR_CALL hw params;
SENSOR_FORWARDED_FUNCTIONS(SENSOR_DECLARE_BOTH_)
#undef SENSOR_DECLARE_BOTH_

/* sensgate only. Opens a document (a bare file name is taken from
 * directory, which is also the working directory) with the desktop's
 * registered handler without waiting for it. Always returns 1. */
SENSOR_EXPORT int32_t SENSOR_CALL DRV_ViewHTMLFile(const char *file, const char *directory);

/* sensgate only. Asks the system for an orderly power-off.
 * 1 when the request was accepted, 0 when refused or unsupported. */
SENSOR_EXPORT int32_t SENSOR_CALL DRV_ShutdownSystem(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- layout checks ------------------------------------------------------ */
#ifdef __cplusplus
#define SENSOR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SENSOR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
SENSOR_STATIC_ASSERT(sizeof(float) == 4, "float must be 32 bits");
SENSOR_STATIC_ASSERT(sizeof(HardwareInfo) == 48, "HardwareInfo is 48 bytes");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfo, BridgeType) == 0, "BridgeType at 0");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfo, SmbusBase) == 2, "SmbusBase at 2");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfo, ChipId) == 4, "ChipId at 4");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfo, BusName) == 8, "BusName at 8");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfoB, BridgeType) == 0, "BridgeType at 0");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfoB, SmbusBase) == 2, "SmbusBase at 2");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfoB, ChipId) == 4, "ChipId at 4");
SENSOR_STATIC_ASSERT(offsetof(HardwareInfoB, BusName) == 8, "BusName at 8");
SENSOR_STATIC_ASSERT(sizeof(HardwareInfoB) == 8 + sizeof(char *),
                     "HardwareInfoB is 8 bytes plus a pointer");
#undef SENSOR_STATIC_ASSERT

#endif /* CORVANE_SENSOR_API_H */
