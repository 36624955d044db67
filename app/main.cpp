// corvmon: the Qt host around the start-up core. It reads the command line
// (before anything needs a display), supplies the message box (caption
// "zenthor", one OK button) and the window step, then runs the event loop
// in which the program lives hidden behind its tray icon.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/install_layout.h"
#include "core/settings_location.h"
#include "core/startup.h"
#include "core/user_config.h"
#include "corvane_version.h"
#include "platform/module.h"

// ---- window step: includes (the main window's owner keeps this region) ----
#include "ui/monpanel.h"
#include "ui/sensor_monitor.h"
#include "ui/show_requests.h"
// ---- end window step: includes ----
#include "core/monitor_mode.h"
#include "kernel_source.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitUnboundFunction = 1;

// Set on the window thread when the program is to end before its event
// loop has started (QCoreApplication::exit does nothing then): a library
// function that could not be bound while the window was being loaded.
int gEndStatus = 0;

// Options the toolkit itself reads from the command line (-platform
// offscreen, -display :1, ...): accepted and left to it, not listed in the
// help.
struct ToolkitOption {
    const char *name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"display", true},  {"qwindowgeometry", true},    {"qwindowicon", true},   {"qwindowtitle", true},
    {"style", true},    {"stylesheet", true},         {"session", true},       {"reverse", false},
    {"nograb", false},  {"dograb", false},            {"sync", false},         {"widgetcount", false},
};

constexpr const char *kDescription =
    "Watches the machine's hardware sensors (voltages, temperatures, fan\n"
    "speeds and more) once a second, each beside your limits, from behind an\n"
    "icon in the notification area. Where the kernel reports sensors and no\n"
    "chip of the W83781D family, they are shown in the Sensors window, their\n"
    "names and limits kept in $XDG_CONFIG_HOME/corvane/sensors.conf.\n"
    "\n"
    "Settings: the limtab.dat beside the program when that directory is\n"
    "writable, else $XDG_CONFIG_HOME/corvane/limtab.dat (~/.config/corvane/)\n"
    "once saved, else the delivered file. See corvmon(1).";

// The command line, read before the application object exists (so --help
// and --version need no display and touch neither the device nor the
// single-instance lock). Returns the exit status when the program should
// end here, nothing when it should run.
std::optional<int> ReadCommandLine(int argc, char *argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("corvmon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared here rather than by addHelpOption, which would also offer
    // --help-all, a help that only the application object can print.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const ToolkitOption &option : kToolkitOptions) {
        QCommandLineOption accepted(QString::fromLatin1(option.name));
        if (option.takesValue) accepted.setValueName(QStringLiteral("value"));
        accepted.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(accepted);
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Without an application object the parser cannot know the program's
    // name and writes a placeholder in its place.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("corvmon"));
    QString problem;
    if (!parser.parse(arguments)) {
        problem = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        problem = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    }
    if (!problem.isEmpty()) {
        std::cerr << "corvmon: " << problem.toLocal8Bit().constData() << "\n\n"
                  << usage.toLocal8Bit().constData();
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::cout << usage.toLocal8Bit().constData();
        return 0;
    }
    if (parser.isSet(version)) {
        std::cout << "corvmon " CORVANE_VERSION "\n";
        return 0;
    }
    return std::nullopt;
}

// The kernel source whose first reading was the survey of the machine:
// that reading is handed out again as the sensor set's first, so what it
// said (a configuration libsensors refused) is not lost.
class SurveyedSource final : public corvane::sensors::Source {
public:
    SurveyedSource(std::unique_ptr<corvane::sensors::Source> source, corvane::sensors::Reading first)
        : source_(std::move(source)), first_(std::move(first)) {}
    std::string_view Origin() const override { return source_->Origin(); }
    corvane::sensors::Reading Read() override {
        if (first_) {
            corvane::sensors::Reading reading = std::move(*first_);
            first_.reset();
            return reading;
        }
        return source_->Read();
    }

private:
    std::unique_ptr<corvane::sensors::Source> source_;
    std::optional<corvane::sensors::Reading> first_;
};

// What corvmon shows (core/monitor_mode.h): the kernel's chips with a
// sensor, by driver, and CORVANE_BOARD. The kernel source is opened even
// where the board is chosen (the panel's Sensors window reads it) and kept
// in `source` for the sensor set.
corvmon::MonitorMode SurveyMachine(std::unique_ptr<corvane::sensors::Source> &source) {
    const char *board = std::getenv("CORVANE_BOARD");
    std::vector<std::string> drivers;
    auto opened = corvane::sensors::KernelSource::Open({});
    if (!opened) {
        std::fprintf(stderr, "corvmon: the kernel's sensors cannot be read: %s\n", opened.error().c_str());
    } else {
        corvane::sensors::Reading first = (*opened)->Read();
        for (std::size_t c = 0; c < first.chips.size(); ++c) {
            for (const auto &sensor : first.sensors) {
                if (sensor.chip != c) continue;
                drivers.push_back(first.chips[c].driver);
                break;
            }
        }
        source = std::make_unique<SurveyedSource>(std::move(*opened), std::move(first));
    }
    return corvmon::ChooseMonitorMode(board != nullptr ? board : "", drivers);
}

void ShowBox(const std::string &text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(corvmon::kMessageCaption),
                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
    box.exec();
}

class QtStartupHost final : public corvmon::StartupHost {
public:
    QtStartupHost(corvmon::DynamicSensorLibrary &library, std::unique_ptr<corvane::sensors::Source> &sensors,
                  const corvmon::SingleInstanceLock &lock)
        : library_(library), sensors_(sensors), lock_(lock) {}

    void ShowMessage(const std::string &text) override { ShowBox(text); }

    void LoadMainWindow(corvmon::ProgramContext &program) override {
        // From here on a library function that cannot be bound (on any
        // thread) is reported like a start-up failure and ends the program
        // through its event loop with status 1. The first failure is told;
        // the calls after it fail the same way and answer 0 until the loop
        // has ended. The calling thread waits while the box is open.
        library_.SetFailureHandler([](const std::string &text) {
            static std::atomic<bool> told{false};
            if (told.exchange(true)) return;
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
            const auto reportAndEnd = [text] {
                ShowBox(text);
                gEndStatus = kExitUnboundFunction;
                QCoreApplication::exit(kExitUnboundFunction);
            };
            if (QThread::currentThread() == qApp->thread()) {
                reportAndEnd();
            } else {
                QMetaObject::invokeMethod(qApp, reportAndEnd, Qt::BlockingQueuedConnection);
            }
        });

        // ---- window step (the main window's owner keeps this region) ----
        // A present-day machine: the Sensors window, shown at the first
        // start and then as the user left it; a second start shows it.
        if (program.mode == corvmon::MonitorMode::Sensors) {
            monitor_ = std::make_unique<corvmon::ui::SensorMonitor>(program, std::move(sensors_));
            monitor_->ListenForShowRequests(corvmon::ui::ShowRequests::PathBeside(lock_.path()));
            monitor_->Start();
            return;
        }
        // Monpanel: Load (panel set-up, timer started, caption), then shown,
        // the icon added and the window hidden (it stays shown when the
        // desktop has no notification area). Its Sensors window reads the
        // kernel's sensors, where there are any.
        auto *panel = new corvmon::ui::Monpanel(program);
        window_.reset(panel);
        panel->SetSensorSource(std::move(sensors_));
        panel->Load();
        panel->ShowAndHide();
        // ---- end window step ----
    }

private:
    corvmon::DynamicSensorLibrary &library_;
    std::unique_ptr<corvane::sensors::Source> &sensors_;
    const corvmon::SingleInstanceLock &lock_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<corvmon::ui::SensorMonitor> monitor_;
};

}  // namespace

int main(int argc, char *argv[]) {
    if (const std::optional<int> status = ReadCommandLine(argc, argv)) return *status;

    QApplication app(argc, argv);
    // The program lives hidden behind its icon; only the exit commands end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The program's directory as the system's bytes (a name that is not
    // valid text in any encoding stays what it is), and the interface
    // library by its absolute path (beside the program in the build tree,
    // the private library directory when installed), never through the
    // search path.
    const std::string programDir = platform::ProgramDirectory();
    corvmon::DynamicSensorLibrary library(corvmon::SensorLibraryPath(programDir));
    const corvmon::InstallLayout layout = corvmon::LayoutAround(programDir);
    const std::string configHome = corvmon::UserConfigHome();
    corvmon::ProgramContext program(library, programDir, corvmon::LocateSettings(layout, configHome));
    program.configHome = configHome;
    corvmon::SingleInstanceLock lock;
    std::unique_ptr<corvane::sensors::Source> sensors;
    QtStartupHost host(library, sensors, lock);

    corvmon::StartupOptions options;
    options.errorStream = &std::cerr;
    options.chooseMode = [&sensors] { return SurveyMachine(sensors); };
    const corvmon::StartupOutcome outcome = corvmon::RunStartup(program, host, lock, options);
    // A second start asks the running copy to show its window (the
    // Sensors window does; the panel stays hidden) and ends silently.
    if (outcome.kind == corvmon::StartupOutcome::SecondInstance)
        corvmon::ui::ShowRequests::AskToShow(corvmon::ui::ShowRequests::PathBeside(lock.path()));
    if (outcome.kind != corvmon::StartupOutcome::Run) return outcome.status;
    if (gEndStatus != 0) return gEndStatus;
    return QApplication::exec();
}
