// --csv: the readings as corvmon's CSV log writes them (the columns,
// units and notation of reading_columns.h, shared with the program): a
// header row, then one line per reading with the local time and its offset.
// Temperatures in the scale asked for; a gap (an empty socket, its
// processor's temperature and fan, a fan that reads no speed) is an empty
// field, as the monitor's rows show "N/A", "Low" or "Off" there.
#pragma once

#include <string>

#include "reading_columns.h"
#include "snapshot.h"

namespace corvsense {

// The header row and its line feed.
std::string CsvHeader(TemperatureScale scale);

// Each column's value from the snapshot (NaN for a gap).
corvmon::ReadingValues CsvValues(const Snapshot &snapshot);

// One line and its line feed, at the snapshot's time in the local zone.
std::string FormatCsvLine(const Snapshot &snapshot, TemperatureScale scale);

}  // namespace corvsense
