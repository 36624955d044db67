#include "preferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "settings_location.h"

namespace corvmon {

std::optional<std::string> PreferenceValues::Get(const std::string &key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

namespace {
std::string Trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

bool FlagValue(const PreferenceValues &values, const std::string &key, bool fallback) {
    const std::optional<std::string> text = values.Get(key);
    if (!text) return fallback;
    std::string word = Trimmed(*text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
    return fallback;
}

std::string FlagText(bool flag) { return flag ? "true" : "false"; }

int NumberValue(const PreferenceValues &values, const std::string &key, int low, int high,
                int fallback) {
    const std::optional<std::string> text = values.Get(key);
    if (!text) return fallback;
    const std::string number = Trimmed(*text);
    long long value = 0;
    const char *end = number.data() + number.size();
    const auto [rest, error] = std::from_chars(number.data(), end, value);
    if (number.empty() || rest != end) return fallback;
    // A number beyond the type's range is as far out as it can be.
    if (error == std::errc::result_out_of_range) return number.front() == '-' ? low : high;
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

std::string PreferencesPath(const std::string &configHome) {
    const std::string directory = UserSettingsDirectory(configHome);
    if (directory.empty()) return {};
    return directory + "/" + kPreferencesFileName;
}

}  // namespace corvmon
