// A memory barrier on every thread of this process at once.
#pragma once

namespace platform {

// Returns once every thread of this process has passed a full memory
// barrier: whatever this thread stored before the call is then seen by every
// load another thread makes after that barrier, and whatever another thread
// stored before it is seen here. This lets a thread that rarely acts (it
// unloads a library) pair with threads that often act (they call into it)
// without any barrier on their side beyond keeping the compiler from
// reordering. False when the system offers no such barrier.
bool ProcessWideBarrier() noexcept;

}  // namespace platform
