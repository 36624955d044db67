// corvmon's start-up, its program-wide state and the query procedures.
//
// Offers: ProgramContext (the state that lives for the whole run: the
// settings model, the warning list, the hardware record, the paths),
// StartupHost (what start-up needs from the window toolkit: a message box
// and the window step), RunStartup (single instance, open, identify,
// InitTables, window step, with the exact failure messages), the mask
// tables with VoltQuery/TempQuery/FanQuery, CloseDevice, and
// SingleInstanceLock. Nothing here ends the process: RunStartup says how
// the program goes on, and the exit commands end it (at once) after
// CloseDevice.
//
// Plain C++ standard library and the platform layer only: no window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "corvane/result.h"

#include <functional>

#include "platform/instance_lock.h"
#include "sensor_api.h"
#include "monitor_mode.h"
#include "sensor_library.h"
#include "startup_messages.h"
#include "settings.h"
#include "settings_location.h"
#include "warning_list.h"

namespace corvmon {

// Channel index -> channel mask.
inline constexpr std::array<std::int16_t, 7> VoltMask{
    SENSOR_VOLT_VCORE_CPU1, SENSOR_VOLT_VCORE_CPU2, SENSOR_VOLT_P3_3, SENSOR_VOLT_P5,
    SENSOR_VOLT_P12,        SENSOR_VOLT_N12,        SENSOR_VOLT_VINR0};
inline constexpr std::array<std::int16_t, 4> TempMask{SENSOR_TEMP_CPU, SENSOR_TEMP_THR,
                                                      SENSOR_TEMP_NONE_1, SENSOR_TEMP_NONE_2};
inline constexpr std::array<std::int16_t, 4> FanMask{SENSOR_FAN_CPU, SENSOR_FAN_CHA, SENSOR_FAN_PWR,
                                                     SENSOR_FAN_NONE};

// One library call each, no checks, the result handed back unchanged.
// Callers pass only existing indices (voltage 0-6, temperature 0-1, fan 0-1).
float VoltQuery(SensorLibrary &library, std::int16_t index);
void TempQuery(SensorLibrary &library, std::int16_t index, float &celsius, float &fahrenheit);
std::int32_t FanQuery(SensorLibrary &library, std::int16_t index);

// Everything the program keeps for its whole run. Not copyable: the
// warning list refers to the settings' warning texts.
struct ProgramContext {
    // Everything in `programDirectory`: the settings file read and saved
    // there, the help page beside it.
    ProgramContext(SensorLibrary &lib, std::string programDirectory);
    // The settings file and help page where `files` says (LocateSettings).
    ProgramContext(SensorLibrary &lib, std::string programDirectory, const SettingsFiles &files);
    ProgramContext(const ProgramContext &) = delete;
    ProgramContext &operator=(const ProgramContext &) = delete;

    SensorLibrary &library;
    std::string programDir;      // the program's own directory
    std::string settingsPath;    // written by "&Save Setting" (through SaveSettings)
    std::string settingsSource;  // read at start-up
    SettingsOrigin settingsOrigin;  // where InitTables found settingsSource, for the save
    std::string helpFile = kHelpFileName;
    std::string helpDir;         // the help page's directory
    std::string configHome;      // the user's configuration home (UserConfigHome), for the autostart entry
    // What the program shows (chosen at start-up after the single-instance
    // check): the panel, or the Sensors window over the kernel's sensors.
    MonitorMode mode = MonitorMode::Panel;
    // A start-up problem the Sensors window shows in its status bar (the
    // settings file could not be read); empty when there is none.
    std::string startupProblem;
    SettingsModel settings;
    WarningListModel warnings{settings.WarnText};
    // The hardware record; BusName points at busName.
    std::array<char, 41> busName{};
    HardwareInfoB hardware{};
};

// InitTables: reads the settings file (settingsSource) into the model and
// keeps where it found it (settingsOrigin), removes temporary files that
// killed saves left beside the file it saves to, and empties the warning
// list (the mask tables are the constants above).
corvane::Result<void> InitTables(ProgramContext &program);

// What start-up needs from the window toolkit.
class StartupHost {
public:
    virtual ~StartupHost() = default;
    // A modal message box with the caption "zenthor" and one OK button;
    // returns when the user has closed it.
    virtual void ShowMessage(const std::string &text) = 0;
    // The window step: load the main window (its Load handler sets up the
    // panel from program.settings and starts the timer), show it, add the
    // notification icon, hide the window. Returns once that is done; the
    // program then lives in the event loop.
    virtual void LoadMainWindow(ProgramContext &program) = 0;
};

struct StartupOutcome {
    enum Kind {
        Run,             // the window step ran: enter the event loop
        SecondInstance,  // another copy runs: end silently with status 0
        Failed,          // a failure was shown: end with `status`
    } kind = Run;
    int status = 0;
};

// Holds a lock that only one running copy can have (platform::InstanceLock
// named "corvmon"): an flock on a file in a private directory of the
// user's own, a named mutex of the session on Windows. The system drops it
// when the holder ends in any way, so a crashed run never leaves it stuck,
// and programs the monitor starts do not inherit it.
class SingleInstanceLock {
public:
    // `directory` empty: $XDG_RUNTIME_DIR when it is private to the user,
    // else /tmp/corvmon-<uid> (made with mode 0700).
    explicit SingleInstanceLock(std::string directory = {});
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    enum class State {
        Acquired,       // this is the only running copy
        HeldElsewhere,  // another copy runs
        Unavailable,    // no usable place for the lock: the check cannot be made
    };
    // Fails when the lock file or its directory is not the user's own (or
    // not private to the user), saying which and whose.
    corvane::Result<State> Acquire();
    const std::string &path() const { return lock_.where(); }

private:
    platform::InstanceLock lock_;
};

struct StartupOptions {
    std::string lockDirectory;         // see SingleInstanceLock
    std::ostream *errorStream = nullptr;  // failure messages also go here (stderr)
    // Asked once this is the only running copy: what the program shows.
    // None: the panel.
    std::function<MonitorMode()> chooseMode;
};

// Main: a second instance ends silently (a lock the user cannot own is
// reported as a failure); then what the program shows is chosen
// (options.chooseMode). For the panel: open the device, identify the
// chip, InitTables, then the window step. For the Sensors window the
// sensor interface library's chain is never opened: InitTables (a
// settings file that cannot be read leaves the defaults' unit, Celsius,
// and is told in program.startupProblem instead of a box), then the
// window step. Each failure is shown in the
// host's box with the exact texts and written to the error stream;
// the outcome then says Failed with a non-zero status. `lock` must stay
// alive for the whole run.
StartupOutcome RunStartup(ProgramContext &program, StartupHost &host, SingleInstanceLock &lock,
                          const StartupOptions &options);


// Opens the device connection (DRV_OpenDevFile) and identifies the chip
// (DRVB_Initial with the "No Matched Chip" buffer), as start-up does. On
// failure the message is the one the box shows: the step's line, the line
// break and the text for the library's code (or why a function could not
// be bound). Also used to open the device again after a power-off the
// system refused.
corvane::Result<void> OpenDevice(ProgramContext &program);

// Closes the device connection (DRV_CloseDevFile; its result is ignored).
// The exit commands call it, then end the program at once, saving nothing.
void CloseDevice(SensorLibrary &library);

}  // namespace corvmon
