// The settings model of corvmon and its file "limtab.dat".
//
// Offers: SettingsModel (the current and the default ChannelSettings, each
// with its unit; the title lines, warning texts, channel names and
// headings, named as the program's tables name them), ReadSettings (the
// whole 66-line file into a model and where it was found, or a message
// naming the file, the line and the fault), WriteSettings (the model into
// the file through a temporary file that is flushed and renamed over the
// old one), LoadDefaults (defaults over the current set) and NumberText
// (the file's number format, also used for some panel labels).
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvane/result.h"
#include "platform/file.h"

namespace corvmon {

// Channel counts the program uses (indices 0..count-1).
inline constexpr int kVoltChannels = 7;
inline constexpr int kFanChannels = 4;
inline constexpr int kTempChannels = 3;
// Number of lines the file holds.
inline constexpr int kSettingsLines = 66;
// Warning slots run 0..200.
inline constexpr int kWarnSlots = 201;
// The largest settings file read: the delivered one is about 2 kB.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// One set of channel settings (volts, rpm, degrees of TempUnit), the
// current or the default one. The fields keep the program's names of the
// current set; the default set's names are the same with "Def" in front
// (defaults.VFlag is DefVFlag). Only the indices of the
// program's channels are read, written and used: voltage 0-6, fan 0-3,
// temperature 0-2.
struct ChannelSettings {
    std::array<std::uint8_t, 14> VFlag{};
    std::array<float, 14> VLoBound{};
    std::array<float, 14> VHiBound{};
    std::array<float, 14> VLoLimit{};
    std::array<float, 14> VHiLimit{};
    std::array<std::uint8_t, 5> FanFlag{};
    std::array<float, 5> FanLoLimit{};
    std::array<std::uint8_t, 14> TFlag{};
    std::array<float, 5> TLoBound{};
    std::array<float, 5> THiBound{};
    std::array<float, 5> TLoLimit{};  // equals TLoBound after reading or loading defaults
    std::array<float, 5> THiLimit{};
    std::string TempUnit;  // "C" or "F"; anything else counts as Fahrenheit

    bool operator==(const ChannelSettings &) const = default;
};

struct SettingsModel {
    // What the panel shows and the user changes; the rest of the program
    // works on this set only.
    ChannelSettings current;
    // Set only by reading the file; nothing changes it at run time (the
    // unit switch does not convert it).
    ChannelSettings defaults;

    // Texts.
    std::string ProductTitle;  // main window caption, About product line
    std::string NoticeText;    // About notice line
    std::string TitleExtra;    // kept and written back
    std::array<std::string, kWarnSlots> WarnText{};  // file holds 0-6, 30-32, 40-47
    std::array<std::string, 51> ChannelName{};       // 0-6 volts, 13-16 fans, 17-19 temps
    std::string VoltHeading;
    std::string ColumnHeading;
    std::string FanHeading;
    std::string TempHeading;

    bool operator==(const SettingsModel &) const = default;
};

// The warning slots the file supplies, in file order (18 lines).
inline constexpr std::array<int, 18> kFileWarnSlots{0,  1,  2,  3,  4,  5,  6,  30, 31,
                                                    32, 40, 41, 42, 43, 44, 45, 46, 47};

// Where ReadSettings found a file: the path it was given and what that
// path was (a symbolic link, and where it led, or not). The caller keeps
// it and hands it to WriteSettings, which writes through a link only when
// it is the one the file was read through.
struct SettingsOrigin {
    std::string path;
    platform::FileOrigin file;
};

// Reads the 66-line file at `path` into `model` and says where it found
// it. On failure `model` is left as it was and the message names the file
// and the fault: of the file as a whole ("Settings file P: the file is a
// directory.": missing, not a regular file, longer than
// kMaxSettingsBytes), never waiting on a named pipe or reading a device;
// or of a line ("Settings file P, line N: ...": the file ends early, a NUL
// byte, a number that does not convert or lies outside what the program
// can carry, a flag outside 0..255). Lines may end in CR LF or LF alone.
corvane::Result<SettingsOrigin> ReadSettings(const std::string &path, SettingsModel &model);

// Reads from text already in memory; `fileName` only names the source in
// messages. Used by ReadSettings and by the fuzz targets. A field quoted in
// a message shows at most its first 40 bytes, control bytes as \xNN.
//
// Numbers must lie within -1000000..1000000, temperatures of a section
// whose unit is "F" within -1799968..1800032 (the same range in
// Fahrenheit), so that every later step, the unit switch in either
// direction included, keeps them finite and a saved file reads back.
corvane::Result<void> ParseSettings(const std::string &text, const std::string &fileName,
                                    SettingsModel &model);

// The file's text for `model`, lines ended by CR LF. Whatever ParseSettings
// made of a file is written so that it reads back to the same model:
// a name holding a double quote is written bare, and a warning text that
// would not read back bare (a comma, blanks at an end, a leading double
// quote) is written in double quotes.
std::string FormatSettings(const SettingsModel &model);

// Writes `model` to `path`: a temporary file beside it, written, flushed to
// disk and renamed over the old file, so a failure at any point leaves the
// old file whole. A symbolic link at `path` is written through only when
// `origin` says the file was read through that very link at that path and
// it still leads to a regular file of the user's own; any other link (no
// origin, or one put there since) is replaced itself
// (platform::ReplaceFileAtomically). Stale temporary files of killed saves
// are removed. On failure the message says what went wrong; the old file
// and the model are untouched.
corvane::Result<void> WriteSettings(const std::string &path, const SettingsModel &model,
                                    const SettingsOrigin &origin = {});

// A save to `path` that failed: "The settings could not be saved to P: "
// followed by `what` and a full stop.
corvane::Error SaveFailure(const std::string &path, const std::string &what);

// Copies the default set over the current one (texts untouched).
void LoadDefaults(SettingsModel &model);

// Number text: plain decimal, "." as the point, seven significant digits,
// no trailing zeros or point, one leading blank for a non-negative value,
// "-" for a negative one. 0.5 is written " 0.5".
std::string NumberText(float value);
// The same format for a whole number (all digits kept): 4500 -> " 4500".
std::string NumberText(std::int32_t value);

// Converts a numeric field as the reader does ("." point, optional sign and
// exponent, surrounding blanks allowed; nothing else). Fails when it does
// not convert or is not a finite float; the message is the field, quoted
// as the reader's messages quote it, and "is not a number".
corvane::Result<float> ParseNumber(const std::string &field);

}  // namespace corvmon
