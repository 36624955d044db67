// The monitoring-plugin verdict that Nagios, Icinga, Naemon and Sensu run:
// an exit status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN) and one line
// "STATUS - summary | perfdata", the performance data as
// 'key'=value[unit];warn;crit;min with each sensor's stable key and the
// units V, C (or F), rpm, W, A, J, %.
#pragma once

#include <optional>
#include <string>

#include "set_view.h"

namespace corvsense {

enum CheckStatus { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// The thresholds. Each sensor is judged by its limits (the user's where
// set, else the kernel's: sensor.h, ThresholdsFor). A reading outside its
// limits, moved inward by `critical` percent, is CRITICAL (0: the limits as
// they are); with `warning`, one outside its limits moved inward by that
// many percent is WARNING, so `warning` is never below `critical`. The
// percentage is of the band between the two limits, or of the one limit's
// value. A stopped fan and an opened chassis are always CRITICAL.
struct CheckThresholds {
    double critical = 0;
    std::optional<double> warning;
};

// Why the margins cannot be used ("--warn 5 is nearer the limits than
// --crit 10"); empty when they can.
std::string CheckThresholdsProblem(const CheckThresholds &thresholds);

struct CheckResult {
    CheckStatus status = kCheckUnknown;
    std::string line;  // with its line feed
};

// The verdict over the shown sensors (SetView: those picked, else every
// one not hidden). A sensor in fault or late is UNKNOWN where it was
// picked; among every sensor it is named in the summary and judged by no
// one (a board's open inputs read nonsense for good). The worst state
// wins: CRITICAL, then UNKNOWN, then WARNING. On the simulated board the
// summary says so.
CheckResult Check(const SetView &view, const CheckThresholds &thresholds);

// UNKNOWN with the reason why nothing could be judged.
CheckResult CheckUnknown(const std::string &reason);

}  // namespace corvsense
