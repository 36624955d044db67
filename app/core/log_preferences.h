// The CSV log's options as the user's preferences keep them: the keys
// "log/enabled", "log/directory" (empty: the default directory) and
// "log/keepDays" (held to kMinKeepDays..kMaxKeepDays).
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include "csv_log.h"
#include "preferences.h"

namespace corvmon {

// The options as stored; a missing or unreadable value gives the default
// (the log off, the default directory, 30 days).
LogOptions ReadLogOptions(const PreferenceValues &values);
void WriteLogOptions(const LogOptions &options, PreferenceValues &values);

}  // namespace corvmon
