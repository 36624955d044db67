// Start-up of corvmon: single instance, device connection, chip
// identification, tables, then the window step; and the query procedures.
#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace corvmon {

float VoltQuery(SensorLibrary &library, std::int16_t index) {
    return library.QueryVoltage(VoltMask[static_cast<std::size_t>(index)]);
}

void TempQuery(SensorLibrary &library, std::int16_t index, float &celsius, float &fahrenheit) {
    library.QueryTemperature(TempMask[static_cast<std::size_t>(index)], &celsius, &fahrenheit);
}

std::int32_t FanQuery(SensorLibrary &library, std::int16_t index) {
    return library.QueryFanSpeed(FanMask[static_cast<std::size_t>(index)]);
}

namespace {

// The directory without a trailing separator (the root stays "/").
std::string WithoutTrailingSeparator(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

}  // namespace

ProgramContext::ProgramContext(SensorLibrary &lib, std::string programDirectory)
    : library(lib),
      programDir(WithoutTrailingSeparator(std::move(programDirectory))),
      settingsPath(programDir + "/" + kSettingsFileName),
      settingsSource(settingsPath),
      helpDir(programDir) {
    hardware.BusName = busName.data();
}

ProgramContext::ProgramContext(SensorLibrary &lib, std::string programDirectory,
                               const SettingsFiles &files)
    : library(lib),
      programDir(WithoutTrailingSeparator(std::move(programDirectory))),
      settingsPath(files.saveTo),
      settingsSource(files.readFrom),
      helpDir(files.helpDir) {
    hardware.BusName = busName.data();
}

SettingsResult InitTables(ProgramContext &program) {
    const SettingsResult read = ReadSettings(program.settingsSource, program.settings);
    if (!read) return read;
    // Temporary files that saves killed in a past run left beside the file.
    platform::RemoveStaleReplacements(program.settingsPath);
    program.warnings.Reset();
    return read;
}

// ---- single instance ---------------------------------------------------

SingleInstanceLock::SingleInstanceLock(std::string directory)
    : lock_("corvmon", std::move(directory)) {}

SingleInstanceLock::Result SingleInstanceLock::Acquire() {
    switch (lock_.Acquire()) {
    case platform::InstanceLock::Result::Acquired:
        return Result::Acquired;
    case platform::InstanceLock::Result::HeldElsewhere:
        return Result::HeldElsewhere;
    case platform::InstanceLock::Result::Refused:
        return Result::Refused;
    case platform::InstanceLock::Result::Unavailable:
        break;
    }
    return Result::Unavailable;
}

// ---- Main ----------------------------------------------------------------

namespace {

// Shows a failure: on the error stream first (lines joined by a line feed),
// then in the box, which returns when the user has closed it.
StartupOutcome Fail(StartupHost &host, const StartupOptions &options, const std::string &text) {
    if (options.errorStream != nullptr) {
        *options.errorStream << TerminalText(text) << '\n';
        options.errorStream->flush();
    }
    host.ShowMessage(text);
    return {StartupOutcome::Failed, 1};
}

}  // namespace

std::string OpenDevice(ProgramContext &program) {
    SensorLibrary &lib = program.library;

    // Open the device connection.
    try {
        if (lib.OpenDevFile() == 0) return OpenFailMessage(lib.GetErrorCode());
    } catch (const BindingError &e) {
        return std::string(kOpenFailText) + kLineBreak + e.what();
    }

    // Identify the chip. The library writes the name only on success, so a
    // failure always ends in " Chip:No Matched Chip".
    program.busName.fill('\0');
    std::memcpy(program.busName.data(), kNoMatchedChip, std::strlen(kNoMatchedChip));
    program.hardware.BusName = program.busName.data();
    try {
        if (lib.InitialB(&program.hardware) == 0) {
            const std::int32_t code = lib.GetErrorCode();
            program.busName.back() = '\0';
            return InitialFailMessage(code, program.busName.data());
        }
    } catch (const BindingError &e) {
        return std::string(kInitialFailText) + kLineBreak + e.what();
    }
    return {};
}

StartupOutcome RunStartup(ProgramContext &program, StartupHost &host, SingleInstanceLock &lock,
                          const StartupOptions &options) {
    // 1. A copy already runs: end silently. A lock that is not this user's
    //    to take (another user's file or directory in its place) is
    //    reported, not taken for a running copy. Without a usable lock file
    //    the check cannot be made; the program then runs as a first copy.
    switch (lock.Acquire()) {
    case SingleInstanceLock::Result::HeldElsewhere:
        return {StartupOutcome::SecondInstance, 0};
    case SingleInstanceLock::Result::Refused:
        return Fail(host, options, "The check for a running copy failed: " + lock.reason() + ".");
    case SingleInstanceLock::Result::Acquired:
    case SingleInstanceLock::Result::Unavailable:
        break;
    }

    // 3-4. Open the device connection and identify the chip.
    if (const std::string failure = OpenDevice(program); !failure.empty()) return Fail(host, options, failure);

    // 5. The settings file and the warning list. A damaged or missing file
    //    stops start-up; the window is never shown.
    const SettingsResult tables = InitTables(program);
    if (!tables) return Fail(host, options, tables.message);

    // 6-9. The main window.
    host.LoadMainWindow(program);
    return {StartupOutcome::Run, 0};
}

void CloseDevice(SensorLibrary &library, const std::function<void()> &endProgram) {
    try {
        library.CloseDevFile();
    } catch (const BindingError &) {
        // The failure handler (if any) has reported it; the program ends anyway.
    }
    if (endProgram) {
        endProgram();
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace corvmon
