// What a console program needs from the system beyond the standard library:
// stop requests (Ctrl+C, a termination request, a closed terminal) and
// whether its output goes to a terminal.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// From this call on a stop request no longer ends the process at once: it
// is recorded, StopRequested() turns true and a running
// SleepUnlessStopRequested() returns early. Nor does a closed output pipe:
// the write then fails with an error the program reports.
void WatchStopRequests() noexcept;

bool StopRequested() noexcept;

// Sleeps for `milliseconds` on the monotonic clock, or less when a stop
// request arrives.
void SleepUnlessStopRequested(std::uint32_t milliseconds) noexcept;

// Calls `start`, which starts threads, so that none of them (nor any
// thread they start) takes a stop request: the request always reaches the
// thread that watches for it and ends its SleepUnlessStopRequested.
void StartThreadsDeafToStopRequests(const std::function<void()> &start);

// True when the standard output is a terminal (not a file or a pipe).
bool StandardOutputIsTerminal() noexcept;

}  // namespace platform
