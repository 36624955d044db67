#include "log_preferences.h"

namespace corvmon {

namespace {
constexpr const char *kEnabled = "log/enabled";
constexpr const char *kDirectory = "log/directory";
constexpr const char *kKeepDays = "log/keepDays";
}  // namespace

LogOptions ReadLogOptions(const PreferenceValues &values) {
    const LogOptions defaults;
    LogOptions options;
    options.enabled = FlagValue(values, kEnabled, defaults.enabled);
    options.directory = values.Get(kDirectory).value_or(defaults.directory);
    options.keepDays = NumberValue(values, kKeepDays, kMinKeepDays, kMaxKeepDays, defaults.keepDays);
    return options;
}

void WriteLogOptions(const LogOptions &options, PreferenceValues &values) {
    values.Set(kEnabled, FlagText(options.enabled));
    values.Set(kDirectory, options.directory);
    values.Set(kKeepDays, std::to_string(options.keepDays));
}

}  // namespace corvmon
