// corvmon's CSV log: every tick's readings appended to one file per day.
//
// Offers: LogOptions (on or off, the directory, how many days to keep; the
// Preferences store them), DefaultLogDirectory, LogFileName, OpenLog and
// CsvLog.
//
// Two kinds of line, one for each thing corvmon shows:
//   - the panel's: its sampled rows (reading_columns.h), temperatures in
//     the panel's unit, the units in the header;
//   - the sensor set's: a column per shown sensor, the header a row of
//     stable keys, in the format of corvsense --csv (sensors/sensor_csv.h,
//     the one formatter of both), each value in its kind's own unit
//     (degrees Celsius whatever the window shows), so a column means the
//     same for as long as its file lasts.
//
// Files are named corvmon-YYYY-MM-DD.csv by the local date of their ticks
// and start with the header row. Each tick is one line written with one
// write, so a line is never interleaved or half-buffered. A day's file that
// exists already is appended to when its header is the one the log would
// write; otherwise the log goes on in corvmon-YYYY-MM-DD-2.csv, -3, and so
// on (the first of them whose header is the log's, or a new one), so no
// file ever has a line whose columns are not its header's: the panel's
// temperature unit changed that day; a sensor was hidden or shown, or one
// appeared (a chip plugged in), so the sensor set's columns changed. A
// sensor of a chip that is gone keeps its column, with empty fields. A
// file left without its last line feed (a write cut short) gets one before
// the next line.
//
// A file of the day's name is written only when it is a regular file of the
// user's own: a symbolic link (wherever it leads) or another user's file is
// refused, and the log fails with the reason. A write cut short (a full
// disk) is cut off again, so the files hold whole lines only.
//
// When a file for a new day is opened, files of the same naming whose date
// is a real one and lies more than `keepDays` days back are deleted when
// they are regular files of the user's own; nothing else in the directory
// is touched.
//
// Failures (the directory is missing or cannot be made, a file cannot be
// opened, a write fails, the disk is full) never stop the program: Write
// tries again at every tick and fails each time with what went wrong;
// Failing() tells a failure that goes on from a new one, so the user can
// be told once, not every second.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <memory>

#include "corvane/result.h"
#include "history.h"
#include "platform/append_file.h"
#include "sensor_set.h"
#include "wall_clock.h"

namespace corvmon {

inline constexpr int kDefaultKeepDays = 30;
inline constexpr int kMinKeepDays = 1;
inline constexpr int kMaxKeepDays = 3650;

struct LogOptions {
    bool enabled = false;
    std::string directory;  // empty: DefaultLogDirectory
    int keepDays = kDefaultKeepDays;

    bool operator==(const LogOptions &) const = default;
};

// `dataHome` + "/corvane/log" (empty when `dataHome` is).
std::string DefaultLogDirectory(const std::string &dataHome);

// "corvmon-2024-05-01.csv", or "corvmon-2024-05-01-<part>.csv" for part 2 on.
std::string LogFileName(const LocalTime &day, int part = 1);

class CsvLog {
public:
    // `createDirectory`: make `directory` (and the directories above it,
    // private to the user) when it is missing, as for the default
    // directory; otherwise a missing directory is a failure (a directory
    // the user chose, on a disk that is not there, is not made anew).
    CsvLog(std::string directory, bool createDirectory, int keepDays, const WallClock &clock);
    ~CsvLog();
    CsvLog(const CsvLog &) = delete;
    CsvLog &operator=(const CsvLog &) = delete;

    // Appends the panel's line of one tick taken at `time`. On failure the
    // message is for the user: "The CSV log cannot be written: " and why.
    corvane::Result<void> Write(std::chrono::system_clock::time_point time, const ReadingValues &values,
                                TemperatureUnit unit);
    // Appends the sensor set's latest reading, taken at `time`: a column
    // per sensor shown now. A reading that failed as a whole (every
    // sensor late) and a set not read yet write nothing.
    corvane::Result<void> Write(std::chrono::system_clock::time_point time, const corvane::sensors::SensorSet &set);

    // The file written to last (or being tried), "" before the first write.
    const std::string &FilePath() const { return path_; }
    // The last write failed.
    bool Failing() const { return failing_; }
    const std::string &Directory() const { return directory_; }

private:
    // Appends `line` (the time's text is its start) to the file of the
    // day of `local` whose header is `header`.
    corvane::Result<void> Append(const LocalTime &local, const std::string &header, const std::string &line);
    // Opens the file for `day` whose header is `header`, or says why not.
    corvane::Result<void> Open(const LocalTime &day, const std::string &header);
    void Close();
    void DeleteOldFiles(const LocalTime &today);

    std::string directory_;
    bool createDirectory_;
    int keepDays_;
    const WallClock &clock_;

    platform::AppendFile file_;
    std::string path_;
    std::string header_;        // the open file's header row
    std::int64_t day_ = 0;      // the open file's day
    std::int64_t prunedDay_ = -1;  // the day old files were last deleted on
    bool writeHeader_ = false;  // the open file is new: its header goes first
    bool needLineFeed_ = false; // the open file does not end with a line feed
    bool failing_ = false;
};

// The log `options` ask for, or none when it is off. The default directory
// (`options.directory` empty or the default) is DefaultLogDirectory of
// `dataHome`, made when missing; a directory the user chose is not.
std::unique_ptr<CsvLog> OpenLog(const LogOptions &options, const std::string &dataHome, const WallClock &clock);

}  // namespace corvmon
