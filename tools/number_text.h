// Numbers as text for machines, never locale-dependent.
#pragma once

#include <chrono>
#include <string>

namespace corvsense {

// A reading as the chip resolves it: the value to six significant digits,
// all that a float carries for certain, in the shortest text that reads back
// as that float. The chip's finest step (16 mV, half a degree) needs five
// at most, so nothing it resolves is lost, and the last bits of the
// module's single-precision arithmetic show no noise: the -12 V input's
// high limit, the float -10.800002, prints as -10.8. "nan", "inf" or "-inf"
// for values that are not finite.
std::string NumberText(float value);

// ISO 8601 in UTC to the second: "2024-05-01T12:34:56Z".
std::string IsoUtcText(std::chrono::system_clock::time_point time);

}  // namespace corvsense
