// The start-up texts of the monitor program: the captions, the texts for
// the library's pending error codes and the two failure messages as the
// boxes show them. The command-line reader uses the same wording. A small
// library of its own (corvmon_messages), so that it can.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvmon {

inline constexpr const char *kMessageCaption = "zenthor";
inline constexpr const char *kLineBreak = "\r\n";
inline constexpr const char *kOpenFailText = "Open device module fail!";
inline constexpr const char *kInitialFailText = "Initialize device module fail!";
inline constexpr const char *kChipText = " Chip:";
inline constexpr const char *kNoMatchedChip = "No Matched Chip";
inline constexpr const char *kSettingsFileName = "limtab.dat";
inline constexpr const char *kHelpFileName = "corvane.htm";

// Texts for the library's error codes 1..6; entry 0 stays empty.
inline constexpr std::array<const char *, 7> StartupErrText{
    "",
    "Error! There is no H/W monitoring IC or the H/W monitoring IC is not supported.",
    "Error! Get hardware information fail.",
    "Error! Load device module fail.",
    "Error! Get the pointer of the device module function fail.",
    "Error! Open NT kernel driver fail.",
    "Error! Get the vendor id of the host bus fail.",
};
// The entry for `code`; empty for 0 and anything outside 1..6.
const char *ErrTextFor(std::int32_t code);

// The message texts, joined as the boxes show them.
std::string OpenFailMessage(std::int32_t code);
std::string InitialFailMessage(std::int32_t code, const std::string &busName);

// A box text as lines for a terminal or a log: each CR LF becomes a LF.
std::string TerminalText(const std::string &boxText);

}  // namespace corvmon
