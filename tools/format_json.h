// One JSON object per reading, on one line (so --watch gives one object a
// line). The keys are listed in the help text and in the manual page
// (packaging/corvsense.1.in).
// Numbers are the shortest text that reads back as the same float; both
// temperature scales are always given, each under its own key.
#pragma once

#include <string>

#include "snapshot.h"

namespace corvsense {

// The object and its line feed.
std::string FormatJson(const Snapshot &snapshot);

}  // namespace corvsense
