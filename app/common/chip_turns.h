// How a reader shares the chip with the machine's other readers.
//
// The window (corvmon) reads the chip every second and must never lose a
// tick to another reader; a tick takes about 0.8 s of chip time (64 paced
// requests and two 300 ms settling waits), so two readers reading
// everything every second cannot both fit. The window raises the
// machine-wide flag "corvane-chip-window" for each tick; background readers
// (corvsense: the exporter, --watch, a single reading) wait before each
// library call while it is raised, so they read in the window's gaps and
// serve their last reading meanwhile. A background wait is bounded; once one
// runs out in a reading (a window stopped mid-tick), the rest of that
// reading no longer waits.
//
// Every chip sequence waits at most platform::kChipLockWaitMs for the chip
// (the chip module); a sequence whose wait runs out answers as a chip that
// does not answer. A call that took that long therefore means the reading
// failed: Failed() says so, Reason() names the process holding the chip.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/machine_lock.h"

namespace corvmon {

inline constexpr const char *kWindowFlagName = "corvane-chip-window";

// "the chip is busy: held by process 1234 (corvsense)"; without a holder
// (it let go meanwhile, or the system does not tell), the time it was busy.
std::string ChipBusyText(const std::optional<platform::LockHolder> &holder);

class ChipTurns {
public:
    enum class Role { Window, Background };
    // `now` in milliseconds (a steady clock; tests give their own).
    explicit ChipTurns(Role role, std::function<std::uint64_t()> now = {});
    ~ChipTurns();
    ChipTurns(const ChipTurns &) = delete;
    ChipTurns &operator=(const ChipTurns &) = delete;

    // Around one reading (one tick of the window's). The window raises its
    // flag until EndReading; a background reader yields again, and Failed
    // starts over.
    void BeginReading();
    void EndReading();

    // Makes one library call: a background reader first waits while the
    // window reads; the call is timed.
    template <typename Call>
    auto Make(Call &&call) -> std::invoke_result_t<Call> {
        BeforeCall();
        const std::uint64_t start = now_();
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
            call();
            AfterCall(start);
        } else {
            auto result = call();
            AfterCall(start);
            return result;
        }
    }

    // Since BeginReading, a call took so long that one of its chip
    // sequences must have given up waiting for the chip.
    bool Failed() const { return !reason_.empty(); }
    // Why, in words, once Failed.
    const std::string &Reason() const { return reason_; }

private:
    void BeforeCall();
    void AfterCall(std::uint64_t start);

    Role role_;
    std::function<std::uint64_t()> now_;
    platform::MachineFlag flag_;
    bool yielding_ = true;
    std::string reason_;
};

}  // namespace corvmon
