// The user's settings of every sensor: ~/.config/corvane/sensors.conf, an
// INI file with one section per stable sensor key.
//
//   # Lines starting with # or ; are comments.
//   [platform_coretemp_0/temp2]
//   name = CPU core 0          (or "  quoted, with \"escapes\"  ")
//   hidden = no                (yes/no, true/false, on/off, 1/0)
//   low = 10                   (in the kind's unit: V, RPM, °C, W, A, J, %RH)
//   high = 85
//   hold = 5                   (seconds the reading must stay outside)
//   hysteresis = 2             (how far back inside before a warning clears)
//
// Reading is forgiving: every problem (garbage, a bad or huge number, a
// limit the sensor cannot read, an inverted pair, an overlong name, a NUL
// byte) is reported as "<file>:<line>: <what>" and the rest is read. Keys
// this version does not know are kept, and so is every line the writer
// does not change: comments, unknown keys and the lines it could not read.
// The writer replaces the file atomically.
//
// Plain C++20 and the platform layer's file calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/result.h"
#include "platform/file.h"
#include "sensor.h"

namespace corvane::sensors {

// The largest file read (about 5,000 sensors' worth).
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// The file beside the user's other settings: "<configHome>/corvane/sensors.conf".
std::string SettingsPathIn(const std::string &configHome);

// The settings of a text as the file holds it. `fileName` names it in the
// problems.
class SettingsDocument {
public:
    static SettingsDocument Parse(std::string_view text, std::string_view fileName,
                                  std::vector<std::string> *problems);

    // The file's text: untouched sections and lines as they were read,
    // changed settings rewritten in place, new ones appended.
    std::string Format() const;

    // Every sensor with settings (those of a section whose key is a sensor
    // key), by key.
    const std::map<std::string, UserSettings> &settings() const { return settings_; }
    const UserSettings *Find(std::string_view key) const;
    // Replaces one sensor's settings (all defaults: the section goes when
    // it holds nothing else). The caller checks them (CheckUserSettings).
    void Set(const std::string &key, const UserSettings &settings);

private:
    struct Line {
        std::string key;  // a setting's key in lower case; empty for any other line
        std::string text; // the line as read, without its line end
    };
    struct Section {
        std::string header;  // "[...]" as read; empty for the lines before the first section
        std::string key;     // the sensor key it names; empty when it names none
        std::vector<Line> lines;
        UserSettings read;   // what its lines said when read
    };
    std::vector<Section> sections_;
    std::map<std::string, UserSettings> settings_;
};

// What a settings file's stamp was when it was last read: a second process
// that saves it changes it, and a cheap look at the stamp tells.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // the file time's count
    bool operator==(const FileStamp &) const = default;
};
FileStamp StampOf(const std::string &path);

// One settings file: read, watched, written.
class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    const std::string &path() const { return path_; }

    // Reads the file. A missing file is no settings and no problem. A file
    // that cannot be read at all (too large, a directory, a named pipe) is
    // an error naming it, and the settings read before are kept; otherwise
    // the problems found, each "<file>:<line>: <what>".
    Result<std::vector<std::string>> Load();

    // Whether the file's stamp differs from the one Load saw.
    bool Changed() const { return StampOf(path_) != stamp_; }

    const SettingsDocument &document() const { return document_; }
    const UserSettings *Find(std::string_view key) const { return document_.Find(key); }

    // Sets one sensor's settings after checking them against its kind;
    // refused with what is wrong. Not saved until Save().
    Result<void> Set(const std::string &key, Kind kind, UserSettings settings);

    // Writes the document atomically (creating the directory when
    // missing); unknown keys and untouched lines stay as they were.
    Result<void> Save();

private:
    std::string path_;
    SettingsDocument document_;
    std::map<std::string, UserSettings> pending_;  // set since the last save
    FileStamp stamp_;
    platform::FileOrigin origin_;
};

}  // namespace corvane::sensors
