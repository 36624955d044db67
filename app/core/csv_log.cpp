#include "csv_log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/directory.h"

namespace corvmon {

namespace fs = std::filesystem;

namespace {

constexpr const char *kPrefix = "corvmon-";
constexpr int kMaxParts = 99;

// The local date a log file's name carries, as a day number; -1 when the
// name is not one of the log's own.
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
    if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31) return -1;
    return day.DayNumber();
}

std::string ErrnoText(int error) { return std::strerror(error); }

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

void CsvLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::string CsvLog::Write(std::chrono::system_clock::time_point time, const ReadingValues &values,
                          TemperatureUnit unit) {
    const LocalTime local = clock_.Local(time);
    const std::string header = CsvHeader(unit);
    if (file_ && (local.DayNumber() != day_ || header != header_)) Close();

    std::string problem;
    if (!file_) problem = Open(local, header);
    if (problem.empty()) {
        std::string text;
        if (writeHeader_) text = header;
        if (needLineFeed_) text += "\n";
        text += CsvLine(local, values, unit);
        errno = 0;
        const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
        if (std::fflush(file_) == 0 && written) {
            fileSize_ += text.size();
            writeHeader_ = needLineFeed_ = false;
            failing_ = false;
            return {};
        }
        problem = path_ + ": " + ErrnoText(errno != 0 ? errno : EIO);
        // Whatever part of the line reached the file is cut off again, so
        // the file holds whole lines only; it is opened again at the next
        // tick.
        Close();
        std::error_code ignored;
        fs::resize_file(path_, fileSize_, ignored);
    }
    if (failing_) return {};
    failing_ = true;
    return "The CSV log cannot be written: " + problem;
}

std::string CsvLog::Open(const LocalTime &day, const std::string &header) {
    if (directory_.empty()) return "no directory for it (neither XDG_DATA_HOME nor HOME is set)";
    std::error_code error;
    if (!fs::is_directory(directory_, error)) {
        if (!createDirectory_) return "the directory " + directory_ + " does not exist";
        std::string reason;
        if (!platform::CreatePrivateDirectories(directory_, &reason)) return reason;
    }
    if (day.DayNumber() != prunedDay_) {
        prunedDay_ = day.DayNumber();
        DeleteOldFiles(day);
    }

    for (int part = 1; part <= kMaxParts; ++part) {
        const std::string path = directory_ + "/" + LogFileName(day, part);
        std::uintmax_t size = 0;
        needLineFeed_ = false;
        if (fs::exists(fs::symlink_status(path, error))) {
            // An existing file is continued only when it is a plain file
            // that starts with the same header.
            if (!fs::is_regular_file(path, error)) continue;
            size = fs::file_size(path, error);
            if (error) continue;
            if (size > 0) {
                std::ifstream in(path, std::ios::binary);
                std::string start(header.size(), '\0');
                in.read(start.data(), static_cast<std::streamsize>(start.size()));
                if (in.gcount() != static_cast<std::streamsize>(start.size()) || start != header) continue;
                in.seekg(-1, std::ios::end);
                needLineFeed_ = in.get() != '\n';
            }
        }
        path_ = path;
        file_ = std::fopen(path.c_str(), "ab");
        if (!file_) return path + ": " + ErrnoText(errno);
        writeHeader_ = size == 0;
        fileSize_ = size;
        header_ = header;
        day_ = day.DayNumber();
        return {};
    }
    return "every file name for " + DateText(day) + " in " + directory_ + " is taken";
}

void CsvLog::DeleteOldFiles(const LocalTime &today) {
    std::error_code error;
    std::vector<fs::path> old;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::int64_t day = DayOfLogFile(it->path().filename().string());
        if (day >= 0 && today.DayNumber() - day > keepDays_ && it->is_regular_file(error)) old.push_back(it->path());
    }
    for (const fs::path &path : old) fs::remove(path, error);
}

}  // namespace corvmon
