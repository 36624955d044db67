#include "platform/thread_exit.h"

#include <pthread.h>

namespace platform {

// A thread-specific key: its destructor runs at each armed thread's end.
// Deleting the key runs nothing, as the hook promises.
ThreadExitHook::ThreadExitHook(void (*release)(void *)) noexcept {
    pthread_key_t key;
    made_ = pthread_key_create(&key, release) == 0;
    if (made_) key_ = static_cast<unsigned long>(key);
}

ThreadExitHook::~ThreadExitHook() {
    if (made_) pthread_key_delete(static_cast<pthread_key_t>(key_));
}

bool ThreadExitHook::Arm(void *value) noexcept {
    return made_ && pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

}  // namespace platform
