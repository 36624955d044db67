/*
 * An optional fourth entry of a driver image: what the running image reads.
 * The simulated-board image has it; an image without it describes nothing.
 *
 * GenPortDescribe(buffer, size) writes the description into buffer (at most
 * size - 1 characters and a terminating NUL when size > 0) and returns the
 * length of the whole description without the NUL, so a caller whose buffer
 * was too small asks again with a larger one. 0 while the image is not
 * running.
 *
 * The description is lines ending in LF, fields separated by TAB; no field
 * holds a TAB or a line end. Unknown lines are to be skipped.
 *
 *   source <TAB> simulated | kernel
 *   mode   <TAB> chip | labels            kernel: a chip of the W83781D family
 *                                          read register for register, or
 *                                          sensors found by their labels
 *   chip   <TAB> text                     what is read, e.g. "w83782d-isa-0290"
 *                                          or "simulated W83782D (built-in board)"
 *   input  <TAB> key <TAB> feature <TAB> label <TAB> note
 *                                          kernel: one line per board input
 *                                          (cpu0.vcore, p5, temp.cpu, fan.cha,
 *                                          chassis, ...); feature is
 *                                          "<chip>/<feature>", empty when no
 *                                          sensor feeds the input; note says
 *                                          why not, or why it is not read now
 *   hwmon  <TAB> chip <TAB> directory     kernel: the sysfs directory each chip
 *                                          is read from (libsensors' path)
 *   failed <TAB> count                    requests the image could not serve
 *                                          since it started (the device
 *                                          refused a read or a write)
 */
#ifndef CORVANE_GENPORT_DESCRIBE_H
#define CORVANE_GENPORT_DESCRIBE_H

#include <stdint.h>

#define GENPORT_ENTRY_DESCRIBE "GenPortDescribe"

typedef uint32_t (*GenPortDescribeFn)(char *buffer, uint32_t size);

#endif /* CORVANE_GENPORT_DESCRIBE_H */
