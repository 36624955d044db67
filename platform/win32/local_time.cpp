#include "platform/local_time.h"

namespace platform {

std::tm LocalCalendarTime(std::time_t moment) noexcept {
    std::tm fields{};
    if (localtime_s(&fields, &moment) != 0) fields = std::tm{};
    return fields;
}

}  // namespace platform
