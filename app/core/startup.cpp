// Start-up of corvmon: single instance, device connection, chip
// identification, tables, then the window step; and the query procedures.
#include "startup.h"

#include <cstring>
#include <utility>

#include "platform/file.h"

namespace corvmon {

using corvane::Fail;
using corvane::Ok;
using corvane::Result;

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

Result<void> InitTables(ProgramContext &program) {
    Result<SettingsOrigin> read = ReadSettings(program.settingsSource, program.settings);
    if (!read) return Fail(read.error());
    program.settingsOrigin = std::move(read).value();
    // Temporary files that saves killed in a past run left beside the file.
    platform::RemoveStaleReplacements(program.settingsPath);
    program.warnings.Reset();
    return Ok();
}

// ---- single instance ---------------------------------------------------

SingleInstanceLock::SingleInstanceLock(std::string directory)
    : lock_("corvmon", std::move(directory)) {}

Result<SingleInstanceLock::State> SingleInstanceLock::Acquire() {
    switch (lock_.Acquire()) {
    case platform::InstanceLock::Result::Acquired:
        return State::Acquired;
    case platform::InstanceLock::Result::HeldElsewhere:
        return State::HeldElsewhere;
    case platform::InstanceLock::Result::Refused:
        return Fail(lock_.reason());
    case platform::InstanceLock::Result::Unavailable:
        break;
    }
    return State::Unavailable;
}

// ---- Main ----------------------------------------------------------------

namespace {

// Shows a failure: on the error stream first (lines joined by a line feed),
// then in the box, which returns when the user has closed it.
StartupOutcome ShowFailure(StartupHost &host, const StartupOptions &options, const std::string &text) {
    if (options.errorStream != nullptr) {
        *options.errorStream << TerminalText(text) << '\n';
        options.errorStream->flush();
    }
    host.ShowMessage(text);
    return {StartupOutcome::Failed, 1};
}

// Calls `function` (through `call`) once it is bound. One that cannot be
// bound fails as the step does that needs it: the step's line (`step`),
// the line break and why.
template <typename Call>
auto CallBound(SensorLibrary &library, SensorFunction function, const char *step, Call &&call)
    -> Result<decltype(call())> {
    if (const Result<void> bound = library.Bind(function); !bound)
        return Fail(std::string(step) + kLineBreak + bound.error());
    return call();
}

}  // namespace

Result<void> OpenDevice(ProgramContext &program) {
    SensorLibrary &lib = program.library;
    const auto errorCode = [&lib](const char *step) {
        return CallBound(lib, SensorFunction::GetErrorCode, step, [&lib] { return lib.GetErrorCode(); });
    };

    // Open the device connection.
    const Result<std::int32_t> opened =
        CallBound(lib, SensorFunction::OpenDevFile, kOpenFailText, [&lib] { return lib.OpenDevFile(); });
    if (!opened) return Fail(opened.error());
    if (*opened == 0) {
        const Result<std::int32_t> code = errorCode(kOpenFailText);
        return Fail(code ? OpenFailMessage(*code) : code.error());
    }

    // Identify the chip. The library writes the name only on success, so a
    // failure always ends in " Chip:No Matched Chip".
    program.busName.fill('\0');
    std::memcpy(program.busName.data(), kNoMatchedChip, std::strlen(kNoMatchedChip));
    program.hardware.BusName = program.busName.data();
    const Result<std::int32_t> identified = CallBound(
        lib, SensorFunction::InitialB, kInitialFailText, [&] { return lib.InitialB(&program.hardware); });
    if (!identified) return Fail(identified.error());
    if (*identified == 0) {
        const Result<std::int32_t> code = errorCode(kInitialFailText);
        if (!code) return Fail(code.error());
        program.busName.back() = '\0';
        return Fail(InitialFailMessage(*code, program.busName.data()));
    }
    return Ok();
}

StartupOutcome RunStartup(ProgramContext &program, StartupHost &host, SingleInstanceLock &lock,
                          const StartupOptions &options) {
    // 1. A copy already runs: end silently. A lock that is not this user's
    //    to take (another user's file or directory in its place) is
    //    reported, not taken for a running copy. Without a usable lock file
    //    the check cannot be made; the program then runs as a first copy.
    const Result<SingleInstanceLock::State> locked = lock.Acquire();
    if (!locked) return ShowFailure(host, options, "The check for a running copy failed: " + locked.error() + ".");
    if (*locked == SingleInstanceLock::State::HeldElsewhere) return {StartupOutcome::SecondInstance, 0};

    program.mode = options.chooseMode ? options.chooseMode() : MonitorMode::Panel;
    if (program.mode == MonitorMode::Sensors) {
        // The kernel's sensors: the chain (whose driver image would serve
        // the simulated board here) stays closed. The settings file gives
        // the temperature unit only.
        if (const Result<void> tables = InitTables(program); !tables) {
            program.startupProblem = tables.error();
            if (options.errorStream) *options.errorStream << TerminalText(tables.error()) << "\n";
        }
        if (program.settings.current.TempUnit != "C" && program.settings.current.TempUnit != "F")
            program.settings.current.TempUnit.assign(1, 'C');
        host.LoadMainWindow(program);
        return {StartupOutcome::Run, 0};
    }

    // 3-4. Open the device connection and identify the chip.
    if (const Result<void> opened = OpenDevice(program); !opened) return ShowFailure(host, options, opened.error());

    // 5. The settings file and the warning list. A damaged or missing file
    //    stops start-up; the window is never shown.
    if (const Result<void> tables = InitTables(program); !tables) return ShowFailure(host, options, tables.error());

    // 6-9. The main window.
    host.LoadMainWindow(program);
    return {StartupOutcome::Run, 0};
}

void CloseDevice(SensorLibrary &library) {
    // A function that cannot be bound has been told to the failure handler.
    library.CloseDevFile();
}

}  // namespace corvmon
