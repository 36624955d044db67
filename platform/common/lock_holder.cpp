#include "platform/machine_lock.h"

namespace platform {

std::string Describe(const LockHolder &holder) {
    std::string text = "process " + std::to_string(holder.pid);
    if (!holder.program.empty()) text += " (" + holder.program + ")";
    return text;
}

}  // namespace platform
