#include "platform/thread_exit.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {
// The system calls back in its own convention with the value alone, so the
// release function is kept here: one hook per copy of this layer (one
// library's).
void (*hookRelease)(void *) = nullptr;

void NTAPI ReleaseCallback(void *value) {
    if (hookRelease != nullptr && value != nullptr) hookRelease(value);
}
}  // namespace

// A fiber-local slot: its callback runs at each armed thread's end. Freeing
// the slot runs it for every thread still armed, while the library is still
// there; no call can reach the library afterwards.
ThreadExitHook::ThreadExitHook(void (*release)(void *)) noexcept {
    hookRelease = release;
    const DWORD index = FlsAlloc(ReleaseCallback);
    made_ = index != FLS_OUT_OF_INDEXES;
    if (made_) key_ = index;
}

ThreadExitHook::~ThreadExitHook() {
    if (made_) FlsFree(static_cast<DWORD>(key_));
}

bool ThreadExitHook::Arm(void *value) noexcept {
    return made_ && FlsSetValue(static_cast<DWORD>(key_), value) != 0;
}

}  // namespace platform
