#include "settings_location.h"

#include <filesystem>
#include <system_error>

#include "platform/directory.h"
#include "platform/user_dirs.h"
#include "startup_messages.h"
#include "user_config.h"

namespace corvmon {

namespace {

bool IsFile(const std::string &path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string UserSettingsDirectory(const std::string &configHome) {
    return configHome.empty() ? std::string() : platform::JoinPath(configHome, platform::FamilyDirectoryName());
}

SettingsFiles LocateSettings(const InstallLayout &layout, const std::string &configHome) {
    SettingsFiles files;
    files.helpDir = layout.dataDir;
    const std::string beside = layout.programDir + kSettingsFileName;
    if (IsFile(beside) && platform::DirectoryIsWritable(layout.programDir)) {
        files.readFrom = files.saveTo = beside;
        return files;
    }
    const std::string userDir = UserSettingsDirectory(configHome);
    if (!userDir.empty()) files.saveTo = platform::JoinPath(userDir, kSettingsFileName);
    files.readFrom = !files.saveTo.empty() && IsFile(files.saveTo)
                         ? files.saveTo
                         : layout.dataDir + kSettingsFileName;
    return files;
}

corvane::Result<void> SaveSettings(const std::string &path, const SettingsModel &model,
                                   const SettingsOrigin &origin) {
    if (path.empty())
        return SaveFailure("the user's settings directory", kNoConfigHome);
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string error;
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec) &&
        !platform::CreatePrivateDirectories(parent.string(), &error))
        return SaveFailure(path, error);
    return WriteSettings(path, model, origin);
}

}  // namespace corvmon
