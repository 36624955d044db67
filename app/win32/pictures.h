// The pictures corvmon.exe draws at run time with GDI: the window and
// notification icon (a chip with a green pulse), the warning icon (a red
// pulse and a yellow warning sign, as packaging/corvane-warning.svg), and
// the two 20 x 20 lamps of the warning area.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace corvmon::win32 {

// An icon of `size` x `size` pixels; the caller destroys it (DestroyIcon).
HICON MakeIcon(int size, bool warning);
// A lamp picture on the button face colour, `size` x `size` pixels.
HBITMAP MakeLamp(int size, bool red);

}  // namespace corvmon::win32
