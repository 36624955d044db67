/* The shared header compiles as plain C, with its layout checks. */
#include "sensor_api.h"

int corvane_header_is_c(void) { return (int)sizeof(HardwareInfo); }
