// What the window tests' driver and the probe inside corvmon.exe say to
// each other (window_probe.cpp describes the replies).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace probe {

enum class Command : WPARAM {
    Dump = 1,
    LoopStart = 2,
    LoopReport = 3,
    EndMenu = 4,
};

// Posted to the program's main window: WPARAM the command, LPARAM its
// sequence number (the reply's file name).
inline UINT CommandMessage() {
    static const UINT message = RegisterWindowMessageA("CorvaneProbeCommand");
    return message;
}

// The probe's own stamped message (the event-loop delay).
inline UINT StampMessage() {
    static const UINT message = RegisterWindowMessageA("CorvaneProbeStamp");
    return message;
}

// The hooks' exported names.
inline constexpr const char *kGetMessageHook = "ProbeGetMessage";
inline constexpr const char *kCbtHook = "ProbeCbt";

}  // namespace probe
