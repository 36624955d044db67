// The one way corvmon ends outside its event loop: at once, for the exit
// commands (after the device connection was closed). No further handler
// runs, no window is asked and nothing is saved or destroyed; what the
// standard streams hold is written out first. Every other ending (a failed
// start, a library function that cannot be bound, a device that cannot be
// opened again) goes through the event loop with its exit code.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace corvmon::ui {

[[noreturn]] inline void EndProgramAtOnce(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace corvmon::ui
