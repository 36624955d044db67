// The monitoring-plugin verdict that Nagios, Icinga, Naemon and Sensu run:
// an exit status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN) and one line
// "STATUS - summary | perfdata", the performance data as
// label=value[unit];warn;crit;min;max with the units V, C (or F) and rpm.
#pragma once

#include <optional>
#include <string>

#include "snapshot.h"

namespace corvsense {

enum CheckStatus { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// The thresholds. A voltage has a low and a high limit, a temperature a
// high limit, a fan a low limit. A reading outside its limits, moved inward
// by `critical` percent, is CRITICAL (0: the limits as they are); with
// `warning`, one outside its limits moved inward by that many percent is
// WARNING. The percentage is of the band between the two limits, or of
// the one limit's value. A stopped fan and an open chassis are always
// CRITICAL.
struct CheckThresholds {
    double critical = 0;
    std::optional<double> warning;
};

struct CheckResult {
    CheckStatus status = kCheckUnknown;
    std::string line;  // with its line feed
};

CheckResult Check(const Snapshot &snapshot, const CheckThresholds &thresholds,
                  TemperatureScale scale);

// UNKNOWN with the reason why nothing could be read.
CheckResult CheckUnknown(const std::string &reason);

}  // namespace corvsense
