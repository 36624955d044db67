// Something to do when a thread ends, for a library that may be unloaded
// before its threads end.
#pragma once

namespace platform {

// While the hook lives, `release(value)` is called on a thread that armed
// it with a value when that thread ends. Once the hook is destroyed (when
// the library holding it is unloaded), nothing is called for the threads
// still alive, so no call can reach code that is gone.
class ThreadExitHook {
public:
    explicit ThreadExitHook(void (*release)(void *)) noexcept;
    ~ThreadExitHook();
    ThreadExitHook(const ThreadExitHook &) = delete;
    ThreadExitHook &operator=(const ThreadExitHook &) = delete;

    // Arms the hook for the calling thread; false when it could not be. (On
    // Windows one hook per library.)
    bool Arm(void *value) noexcept;

private:
    unsigned long key_ = 0;
    bool made_ = false;
};

}  // namespace platform
