// The Windows kernel's headers (the MinGW-w64 driver kit) for the driver's
// C++ files.
#pragma once

// wdm.h defines these two itself; in C++ the compiler's intrinsics header
// would define them a second time.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

extern "C" {
#include <ntifs.h>
}
