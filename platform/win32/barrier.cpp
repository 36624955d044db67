#include "platform/barrier.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

bool ProcessWideBarrier() noexcept {
    FlushProcessWriteBuffers();
    return true;
}

}  // namespace platform
