#include "csv_log.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/directory.h"
#include "platform/file.h"
#include "sensor_csv.h"

namespace corvmon {

namespace fs = std::filesystem;

namespace {

constexpr const char *kPrefix = "corvmon-";
constexpr int kMaxParts = 99;

// The local date a log file's name carries, as a day number; -1 when the
// name is not one of the log's own or its date is not a real one (such as
// the 31st of February).
std::int64_t DayOfLogFile(const std::string &name) {
    // corvmon-YYYY-MM-DD.csv or corvmon-YYYY-MM-DD-N.csv
    const std::size_t prefix = std::strlen(kPrefix);
    if (name.size() < prefix + 14 || name.compare(0, prefix, kPrefix) != 0) return -1;
    if (name.compare(name.size() - 4, 4, ".csv") != 0) return -1;
    const std::string date = name.substr(prefix, 10);
    const std::string rest = name.substr(prefix + 10, name.size() - prefix - 14);
    for (std::size_t i = 0; i < date.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return -1;
    }
    if (!rest.empty() && (rest.size() < 2 || rest[0] != '-' ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos))
        return -1;
    LocalTime day;
    day.year = std::stoi(date.substr(0, 4));
    day.month = std::stoi(date.substr(5, 2));
    day.day = std::stoi(date.substr(8, 2));
    const std::chrono::year_month_day calendar{std::chrono::year{day.year},
                                               std::chrono::month{static_cast<unsigned>(day.month)},
                                               std::chrono::day{static_cast<unsigned>(day.day)}};
    if (!calendar.ok()) return -1;
    return day.DayNumber();
}

}  // namespace

std::string DefaultLogDirectory(const std::string &dataHome) {
    return dataHome.empty() ? std::string() : dataHome + "/corvane/log";
}

std::string LogFileName(const LocalTime &day, int part) {
    std::string name = kPrefix + DateText(day);
    if (part > 1) name += "-" + std::to_string(part);
    return name + ".csv";
}

CsvLog::CsvLog(std::string directory, bool createDirectory, int keepDays, const WallClock &clock)
    : directory_(std::move(directory)),
      createDirectory_(createDirectory),
      keepDays_(keepDays < kMinKeepDays ? kMinKeepDays : keepDays),
      clock_(clock) {}

CsvLog::~CsvLog() { Close(); }

void CsvLog::Close() { file_.Close(); }

corvane::Result<void> CsvLog::Write(std::chrono::system_clock::time_point time, const ReadingValues &values,
                                    TemperatureUnit unit) {
    const LocalTime local = clock_.Local(time);
    return Append(local, CsvHeader(unit), CsvLine(local, values, unit));
}

corvane::Result<void> CsvLog::Write(std::chrono::system_clock::time_point time,
                                    const corvane::sensors::SensorSet &set) {
    if (!set.HasRead() || !set.ReadFailure().empty()) return corvane::Ok();
    const LocalTime local = clock_.Local(time);
    const std::vector<std::string> columns = corvane::sensors::CsvColumns(set);
    return Append(local, corvane::sensors::CsvHeader(columns),
                  corvane::sensors::CsvLine(IsoLocalText(local), columns, set));
}

corvane::Result<void> CsvLog::Append(const LocalTime &local, const std::string &header, const std::string &line) {
    if (file_.IsOpen() && (local.DayNumber() != day_ || header != header_)) Close();

    const auto failed = [this](const std::string &problem) {
        failing_ = true;
        return corvane::Fail("The CSV log cannot be written: " + problem);
    };
    if (!file_.IsOpen()) {
        if (const corvane::Result<void> opened = Open(local, header); !opened) return failed(opened.error());
    }
    std::string text;
    if (writeHeader_) text = header;
    if (needLineFeed_) text += "\n";
    text += line;
    // One write: whatever part of the line reached the file when it fails
    // is cut off again, so the file holds whole lines only.
    std::string why;
    if (!file_.Append(text, &why)) {
        const std::string problem = path_ + ": " + why;
        // It is opened again at the next tick.
        Close();
        return failed(problem);
    }
    writeHeader_ = needLineFeed_ = false;
    failing_ = false;
    return corvane::Ok();
}

corvane::Result<void> CsvLog::Open(const LocalTime &day, const std::string &header) {
    using corvane::Fail;
    if (directory_.empty()) return Fail("no directory for it (neither XDG_DATA_HOME nor HOME is set)");
    std::error_code error;
    if (!fs::is_directory(directory_, error)) {
        if (!createDirectory_) return Fail("the directory " + directory_ + " does not exist");
        std::string reason;
        if (!platform::CreatePrivateDirectories(directory_, &reason)) return Fail(reason);
    }
    if (day.DayNumber() != prunedDay_) {
        prunedDay_ = day.DayNumber();
        DeleteOldFiles(day);
    }

    for (int part = 1; part <= kMaxParts; ++part) {
        const std::string path = directory_ + "/" + LogFileName(day, part);
        path_ = path;
        // Never through a symbolic link, and only into a regular file of
        // the user's own: in a directory others may write to, a file of
        // the day's name may be someone else's, or lead to one.
        std::string why;
        if (!file_.Open(path, &why)) return Fail(path + ": the file " + why);
        // An existing file is continued only when it starts with the same
        // header.
        const std::uint64_t size = file_.Size();
        if (size > 0 && file_.ReadAt(0, header.size()) != header) {
            Close();
            continue;
        }
        needLineFeed_ = size > 0 && file_.ReadAt(size - 1, 1) != "\n";
        writeHeader_ = size == 0;
        header_ = header;
        day_ = day.DayNumber();
        return corvane::Ok();
    }
    return Fail("every file name for " + DateText(day) + " in " + directory_ + " is taken");
}

std::unique_ptr<CsvLog> OpenLog(const LogOptions &options, const std::string &dataHome, const WallClock &clock) {
    if (!options.enabled) return nullptr;
    const std::string fallback = DefaultLogDirectory(dataHome);
    const bool byDefault = options.directory.empty() || options.directory == fallback;
    return std::make_unique<CsvLog>(byDefault ? fallback : options.directory, byDefault, options.keepDays, clock);
}

void CsvLog::DeleteOldFiles(const LocalTime &today) {
    std::error_code error;
    std::vector<std::string> old;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::int64_t day = DayOfLogFile(it->path().filename().string());
        if (day >= 0 && today.DayNumber() - day > keepDays_) old.push_back(it->path().string());
    }
    // Only regular files of the user's own: never a link, nor what another
    // user left in a shared directory.
    for (const std::string &path : old) platform::RemoveOwnFile(path);
}

}  // namespace corvmon
