// The user's preferences of corvmon, as keys and text values.
//
// Offers: PreferenceValues (a plain map from keys such as
// "alerts/notifications" to their text, the way the per-user file
// <config home>/corvane/corvmon.conf keeps them), typed readers that fall
// back to a default for a missing or unreadable value, and the file's path.
// Each feature keeps its own keys under its own group and converts them to
// and from its own plain struct; the window reads and writes the file
// (QSettings) and hands the values around.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace corvmon {

inline constexpr const char *kPreferencesFileName = "corvmon.conf";

// The longest preferences file that is read. Every key the program knows
// with a long alarm command takes a few KiB; a longer file is not one it
// wrote.
inline constexpr std::size_t kMaxPreferencesBytes = 64 * 1024;

class PreferenceValues {
public:
    std::optional<std::string> Get(const std::string &key) const;
    void Set(const std::string &key, std::string value) { values_[key] = std::move(value); }
    const std::map<std::string, std::string> &All() const { return values_; }
    bool operator==(const PreferenceValues &) const = default;

private:
    std::map<std::string, std::string> values_;
};

// "true"/"false" (also "1"/"0", any case); anything else gives `fallback`.
bool FlagValue(const PreferenceValues &values, const std::string &key, bool fallback);
std::string FlagText(bool flag);

// A whole decimal number, clamped into [low, high]; a missing value or one
// that is not a number gives `fallback`.
int NumberValue(const PreferenceValues &values, const std::string &key, int low, int high,
                int fallback);

// <configHome>/corvane/corvmon.conf; empty when `configHome` is empty.
std::string PreferencesPath(const std::string &configHome);

}  // namespace corvmon
