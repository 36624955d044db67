/*
 * The port-driver request format, shared by the chip module and every
 * driver image (simulated board, real ports).
 *
 * A request is one synchronous device-control call on the open device:
 * a control code, an input block and its length, an output block and its
 * length, and a returned-length counter. All fields are little-endian.
 * The port field is the absolute 16-bit I/O port zero-extended to 32 bits.
 *
 *   operation    control code  input block                   in  out
 *   read byte    0x9C406400    port (u32)                     4   1
 *   read word    0x9C406404    port (u32)                     4   2
 *   read dword   0x9C406408    port (u32)                     4   4
 *   write byte   0x9C40A440    port (u32), data (u8)          5   0 (no output block)
 *   write dword  0x9C40A448    port (u32), data (u32)         8   0 (no output block)
 *
 * The codes follow the standard device-control layout: device type 0x9C40,
 * buffered transfer, read access for reads and write access for writes,
 * functions 0x900, 0x901, 0x902, 0x910 and 0x912. No word write exists.
 */
#ifndef CORVANE_GENPORT_REQUEST_H
#define CORVANE_GENPORT_REQUEST_H

#include <stdint.h>

#define GENPORT_DEVICE_TYPE 0x9C40u
#define GENPORT_METHOD_BUFFERED 0u
#define GENPORT_ACCESS_READ 1u
#define GENPORT_ACCESS_WRITE 2u
#define GENPORT_CONTROL_CODE(function, access) \
    ((GENPORT_DEVICE_TYPE << 16) | ((access) << 14) | ((function) << 2) | GENPORT_METHOD_BUFFERED)

#define GENPORT_READ_BYTE GENPORT_CONTROL_CODE(0x900u, GENPORT_ACCESS_READ)    /* 0x9C406400 */
#define GENPORT_READ_WORD GENPORT_CONTROL_CODE(0x901u, GENPORT_ACCESS_READ)    /* 0x9C406404 */
#define GENPORT_READ_DWORD GENPORT_CONTROL_CODE(0x902u, GENPORT_ACCESS_READ)   /* 0x9C406408 */
#define GENPORT_WRITE_BYTE GENPORT_CONTROL_CODE(0x910u, GENPORT_ACCESS_WRITE)  /* 0x9C40A440 */
#define GENPORT_WRITE_DWORD GENPORT_CONTROL_CODE(0x912u, GENPORT_ACCESS_WRITE) /* 0x9C40A448 */

/* The service, its image file beside the chip module, and its device. */
#define GENPORT_SERVICE_NAME "GenPort"
#define GENPORT_IMAGE_FILE "GenPort.sys"
#define GENPORT_DEVICE_PATH "\\\\.\\GenPort"

/*
 * The entry set of a driver image (a shared object named GenPort.sys on
 * posix systems). Looked up by these names when the service starts.
 *
 * GenPortStart: prepares the image; 0 when it is running, otherwise a
 *   system error number (2: a file it needs is missing, 5: access denied,
 *   13: invalid data, for example a bad board profile). A detailed reason
 *   goes to standard error.
 * GenPortStop: releases everything GenPortStart took.
 * GenPortRequest: serves one request; 1 when it succeeded (the port's value
 *   is then in the output block and *returned holds its length), 0 when it
 *   failed (the output block is left as it was).
 */
#define GENPORT_ENTRY_START "GenPortStart"
#define GENPORT_ENTRY_STOP "GenPortStop"
#define GENPORT_ENTRY_REQUEST "GenPortRequest"

typedef int32_t (*GenPortStartFn)(void);
typedef void (*GenPortStopFn)(void);
typedef int32_t (*GenPortRequestFn)(uint32_t code, const void *input, uint32_t inputLength,
                                    void *output, uint32_t outputLength, uint32_t *returned);

#endif /* CORVANE_GENPORT_REQUEST_H */
