#include "chip_turns.h"

namespace corvmon {

namespace {

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// A sequence that gives up has waited the whole bound, measured on the
// same clock in whole milliseconds: a call this long had one give up (or
// waited so long that the chip is as good as busy).
constexpr std::uint64_t kFailedCallMs = platform::kChipLockWaitMs - 5;

}  // namespace

std::string ChipBusyText(const std::optional<platform::LockHolder> &holder) {
    if (holder) return "the chip is busy: held by " + platform::Describe(*holder);
    return "the chip is busy: another program held it for over " +
           std::to_string(platform::kChipLockWaitMs / 1000) + " s";
}

ChipTurns::ChipTurns(Role role, std::function<std::uint64_t()> now)
    : role_(role), now_(now ? std::move(now) : SteadyMilliseconds), flag_(kWindowFlagName) {}

ChipTurns::~ChipTurns() { flag_.Lower(); }

void ChipTurns::BeginReading() {
    reason_.clear();
    yielding_ = true;
    if (role_ == Role::Window) flag_.Raise();
}

void ChipTurns::EndReading() {
    if (role_ == Role::Window) flag_.Lower();
}

void ChipTurns::BeforeCall() {
    if (role_ != Role::Background || !yielding_) return;
    if (!flag_.WaitUntilLowered(platform::kChipLockWaitMs)) yielding_ = false;
}

void ChipTurns::AfterCall(std::uint64_t start) {
    if (!reason_.empty() || now_() - start < kFailedCallMs) return;
    // Asked at once, while the holder most likely still holds the chip.
    platform::MachineLock chip(platform::kChipLockName);
    reason_ = ChipBusyText(chip.Holder());
}

}  // namespace corvmon
