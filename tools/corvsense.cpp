// corvsense: every sensor of the machine from a terminal or for a
// monitoring system.
//
// It reads the sensor set (app/core/sensors): the kernel's sensors through
// libsensors wherever the machine has any, else, or when the user chooses
// it (--simulated, CORVANE_BOARD), the chain of the sensor interface
// library (libsensgate.so, taken by absolute path from the installed
// layout around this program), whose board it publishes under the kernel's
// names. It prints each reading as a table, a JSON object, CSV or a
// monitoring-plugin verdict, lists the sensors' keys, or serves them to
// Prometheus (--listen, --textfile). This file holds the options and the
// dispatch; the readers, each output form and the exporter are units of
// their own.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_source.h"
#include "bound_library.h"
#include "chain_reader.h"
#include "check.h"
#include "chip_reader.h"
#include "corvane/result.h"
#include "corvane_version.h"
#include "exporter.h"
#include "format_json.h"
#include "format_table.h"
#include "install_layout.h"
#include "kernel_source.h"
#include "listen_address.h"
#include "output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/module.h"
#include "reading_columns.h"
#include "sensor_csv.h"
#include "sensor_set.h"
#include "set_view.h"
#include "source_choice.h"
#include "user_config.h"
#include "user_settings.h"
#include "valid_utf8.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace corvsense;
namespace sensors = corvane::sensors;

constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;   // the device could not be opened or identified, or a reading failed
constexpr int kExitLibrary = 2;  // libsensgate.so missing or incomplete
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;   // the sensors configuration cannot be read
constexpr int kExitOutput = 74;    // the output could not be written
constexpr int kExitChipBusy = 75;  // another program held the chip too long (try again)
constexpr int kExitInterrupted = 130;

const char *const kUsage =
    "Usage: corvsense [--once | --watch] [--json | --csv | --list] [-f] [--sensor KEY]...\n"
    "       corvsense --check [--warn PCT] [--crit PCT] [-f] [--sensor KEY]...\n"
    "       corvsense --listen [ADDR:PORT] | --textfile DIR [--no-hwmon-names]\n"
    "       each also with [--simulated] [--sensors-config FILE] [--interval SECONDS]\n"
    "       corvsense --help | --version\n";

const char *const kHelp =
    "\n"
    "Reads every sensor of the machine: each voltage, fan, temperature, power,\n"
    "current, energy, humidity and intrusion input libsensors finds on every\n"
    "chip, under a stable key <chip>/<feature> (the chip as node_exporter names\n"
    "it, e.g. platform_coretemp_0/temp1), with the names, limits, hold times,\n"
    "hysteresis and hidden flags of ~/.config/corvane/sensors.conf.\n"
    "\n"
    "Source: the kernel's sensors wherever libsensors finds one. The simulated\n"
    "board (the chain of libsensgate.so, libchipmod.so and GenPort.sys, its\n"
    "inputs named as the kernel's w83781d driver names them) only when chosen\n"
    "with --simulated or CORVANE_BOARD=<board profile>, or on a machine with no\n"
    "hardware sensor at all; every output then says so first.\n"
    "\n"
    "  --once            read once (the default)\n"
    "  --watch           read again every interval until interrupted (Ctrl+C)\n"
    "  --json            one JSON object per reading, on one line\n"
    "  --csv             a header of sensor keys, then one line per reading\n"
    "  --list            the sensors' keys, kinds and names (hidden ones too)\n"
    "  -f, --fahrenheit  temperatures in degrees Fahrenheit (table, --csv, --check)\n"
    "  --sensor KEY      only this sensor (repeatable; a hidden one too)\n"
    "  --check           one reading as a monitoring plugin (Nagios, Icinga,\n"
    "                    Naemon, Sensu): 'STATUS - summary | perfdata'\n"
    "  --warn PCT        with --check: WARNING within PCT percent of a limit\n"
    "  --crit PCT        with --check: CRITICAL within PCT percent of a limit\n"
    "                    (default 0: outside the limits); --warn >= --crit\n"
    "  --listen [ADDR:PORT]  serve the readings to Prometheus: GET /metrics in\n"
    "                    its text format (default address 127.0.0.1:9711; port 0\n"
    "                    picks a free one; :PORT serves on every address)\n"
    "  --textfile DIR    write the same text to DIR/corvane.prom every interval,\n"
    "                    atomically, for node_exporter's textfile collector\n"
    "  --no-hwmon-names  leave out the node_hwmon_* series (where node_exporter\n"
    "                    publishes the same chips)\n"
    "  --interval SECONDS  how often --watch and --textfile read, and how old a\n"
    "                    reading a scrape is answered from (default 1)\n"
    "  --simulated       read the simulated board (the chain), not the kernel\n"
    "  --sensors-config FILE  libsensors' configuration (labels, compute and\n"
    "                    ignore lines), as sensors -c; /dev/null: none\n"
    "  --version         show the version\n"
    "  -h, --help        show this text\n"
    "\n"
    "Limits: the user's low and high (sensors.conf) where set, else the\n"
    "kernel's (min, or lcrit; max, or crit); 0/0 and inverted pairs are no\n"
    "limits. A reading beyond one is marked WARNING; one the sensor cannot give\n"
    "(NaN, -128 C from an open input, 1e12 rpm) is a FAULT of that sensor,\n"
    "never a value. --watch and the exporter warn only once a reading stayed\n"
    "outside for its hold time (default 5 s; a stopped fan at once) and clear\n"
    "once it is back inside by its hysteresis.\n"
    "A chassis-intrusion latch set at the first reading is ALARM (latched),\n"
    "no warning (a CMOS reset or a power loss sets it; with no case switch it\n"
    "stays set); --watch and the exporter warn at once when it goes from\n"
    "clear to set. Writing 0 to its intrusionN_alarm file as root clears it.\n"
    "\n"
    "JSON keys: time (ISO 8601, UTC); source {kind, simulated, chosen_by,\n"
    "no_sensors, line, summary}; chips [{key, name, driver, adapter, directory,\n"
    "present}];\n"
    "sensors [{key, chip, feature, kind, unit, label, name, value, state\n"
    "(normal, warning, fault, gone, latched), warning (low, high or null),\n"
    "late, fault, lowest, highest, kernel {min, max, lcrit, crit, max_hyst,\n"
    "crit_hyst, alarm, fault}, user {low, high, hold, hysteresis}, limits\n"
    "{low, high, hysteresis, hold}}]. Values in the kind's unit (V, RPM,\n"
    "degrees C, W, A, J, %RH); null where there is none. Read through the chain, also chip,\n"
    "status, status_bits, function_set, voltages, temperatures, fans and the\n"
    "source's mode, chip and inputs, as the board shows them.\n"
    "\n"
    "CSV: time (ISO 8601, local time with its offset), then a column per\n"
    "sensor headed by its key; an empty field where a sensor has no reading.\n"
    "\n"
    "Exporter (--listen, --textfile): a scrape reads the sensors when the\n"
    "served reading is older than the interval, else answers from it; nobody\n"
    "scraping, nothing is read. Metrics: node_exporter's node_hwmon_* for\n"
    "every sensor (its chip and sensor labels and names), corvane_user_*\n"
    "(the user's limits, and _alarm: the warning state), corvane_sensor_fault,\n"
    "corvane_sensor_late, corvane_up, corvane_reads_total,\n"
    "corvane_read_failures_total, corvane_source_info,\n"
    "corvane_last_read_timestamp_seconds, corvane_last_read_duration_seconds.\n"
    "\n"
    "Sharing the chip (the chain): while corvmon reads, corvsense waits before\n"
    "each call, so the window never loses a tick. A reading that cannot get\n"
    "the chip within 2 s fails, naming the program holding it.\n"
    "\n"
    "Exit status: 0 done, 1 the device could not be opened or identified or\n"
    "the reading failed, 2 libsensgate.so could not be loaded or lacks a\n"
    "function, 64 bad usage (or a --sensor key this machine lacks), 66 the\n"
    "sensors configuration cannot be read, 74 the output could not be\n"
    "written, 75 the chip was busy (the reason names the program holding it),\n"
    "130 interrupted before a single reading was printed. With --check: 0 OK,\n"
    "1 WARNING, 2 CRITICAL, 3 UNKNOWN (no hardware sensors on this machine,\n"
    "nothing could be read, a picked sensor in fault, the chip was busy, or\n"
    "the output could not be written). --watch reports a failed reading on\n"
    "standard error and reads again.\n"
    "The exporter ends with 0 on SIGTERM or Ctrl+C, 69 when it cannot listen\n"
    "on the address, 73 when it cannot write the textfile.\n";

struct Options {
    bool json = false;
    bool csv = false;
    bool list = false;
    bool watch = false;
    bool once = false;
    bool check = false;
    bool help = false;
    bool version = false;
    bool simulated = false;
    bool hwmonGiven = false;
    std::optional<std::string> sensorsConfig;
    std::optional<double> interval;
    std::vector<std::string> picked;
    TemperatureScale scale = TemperatureScale::Celsius;
    CheckThresholds thresholds;
    bool thresholdGiven = false;
    ExporterOptions exporter;
    bool Exporting() const { return exporter.listen || !exporter.textfileDirectory.empty(); }
    std::int64_t IntervalMs() const {
        return interval ? static_cast<std::int64_t>(*interval * 1000 + 0.5) : 1000;
    }
};

// A number in the C locale's notation within [low, high], or why not.
corvane::Result<double> NumberIn(std::string_view option, std::string_view text, double low,
                                 double high, const char *what) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high))
        return corvane::Fail(std::string(option) + " needs " + what);
    return value;
}

// The options, or what is wrong with them.
corvane::Result<Options> ParseOptions(int argc, char **argv) {
    Options o;
    // An option's value: "--name=value" or the next argument.
    const auto valueOf = [&](int &i, std::string_view arg, std::string_view name,
                             std::string_view *value) {
        if (arg.size() > name.size() && arg[name.size()] == '=') {
            *value = arg.substr(name.size() + 1);
            return true;
        }
        if (arg.size() != name.size() || i + 1 == argc) return false;
        *value = argv[++i];
        return true;
    };
    const auto is = [](std::string_view arg, std::string_view name) {
        return arg == name || (arg.rfind(name, 0) == 0 && arg.size() > name.size() && arg[name.size()] == '=');
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view value;
        if (arg == "--json") {
            o.json = true;
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--watch") {
            o.watch = true;
        } else if (arg == "--once") {
            o.once = true;
        } else if (arg == "--check") {
            o.check = true;
        } else if (arg == "--simulated") {
            o.simulated = true;
        } else if (arg == "-f" || arg == "--fahrenheit") {
            o.scale = TemperatureScale::Fahrenheit;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--listen" || arg.rfind("--listen=", 0) == 0) {
            const bool next = arg == "--listen" && i + 1 < argc && argv[i + 1][0] != '-';
            const std::string_view text =
                arg == "--listen" ? (next ? std::string_view(argv[++i]) : kDefaultListenAddress)
                                  : arg.substr(9);
            corvane::Result<ListenAddress> address = ParseListenAddress(text);
            if (!address) return corvane::Fail(address.error());
            o.exporter.listen = std::move(*address);
        } else if (is(arg, "--textfile")) {
            if (!valueOf(i, arg, "--textfile", &value) || value.empty())
                return corvane::Fail("--textfile needs a directory");
            o.exporter.textfileDirectory = value;
        } else if (arg == "--hwmon-names" || arg == "--no-hwmon-names") {
            o.exporter.hwmonNames = arg == "--hwmon-names";
            o.hwmonGiven = true;
        } else if (is(arg, "--sensor")) {
            if (!valueOf(i, arg, "--sensor", &value)) return corvane::Fail("--sensor needs a sensor key");
            if (!sensors::SplitSensorKey(value, nullptr, nullptr))
                return corvane::Fail("'" + std::string(value) +
                                     "' is not a sensor key (<chip>/<feature>, e.g. "
                                     "platform_coretemp_0/temp1; corvsense --list shows them)");
            o.picked.emplace_back(value);
        } else if (is(arg, "--sensors-config")) {
            if (!valueOf(i, arg, "--sensors-config", &value) || value.empty())
                return corvane::Fail("--sensors-config needs a file");
            // As sensors -c /dev/null: no configuration at all.
            o.sensorsConfig = value == "/dev/null" ? std::string() : std::string(value);
        } else if (is(arg, "--interval")) {
            if (!valueOf(i, arg, "--interval", &value))
                return corvane::Fail("--interval needs a number of seconds from 0.1 to 3600");
            const corvane::Result<double> seconds =
                NumberIn("--interval", value, 0.1, 3600, "a number of seconds from 0.1 to 3600");
            if (!seconds) return corvane::Fail(seconds.error());
            o.interval = *seconds;
        } else if (arg.rfind("--warn", 0) == 0 || arg.rfind("--crit", 0) == 0) {
            const std::string_view option = arg.substr(0, 6);
            if (arg.size() > 6 && arg[6] != '=') return corvane::Fail("unknown option '" + std::string(arg) + "'");
            valueOf(i, arg, option, &value);
            const corvane::Result<double> percent =
                NumberIn(option, value, 0, 100, "a percentage from 0 to 100");
            if (!percent) return corvane::Fail(percent.error());
            if (option == "--warn") {
                o.thresholds.warning = *percent;
            } else {
                o.thresholds.critical = *percent;
            }
            o.thresholdGiven = true;
        } else {
            return corvane::Fail("unknown option '" + std::string(arg) + "'");
        }
    }
    if (o.once && o.watch) return corvane::Fail("--once and --watch exclude each other");
    if (int(o.json) + int(o.csv) + int(o.list) > 1)
        return corvane::Fail("--json, --csv and --list exclude each other");
    if (o.check && (o.json || o.watch))
        return corvane::Fail("--check reads once and prints its own line: no --json or --watch");
    if (o.check && (o.csv || o.list)) return corvane::Fail("--check prints its own line: no --csv or --list");
    if (o.list && o.watch) return corvane::Fail("--list reads once: no --watch");
    if (o.thresholdGiven && !o.check) return corvane::Fail("--warn and --crit belong to --check");
    if (const std::string problem = CheckThresholdsProblem(o.thresholds); !problem.empty())
        return corvane::Fail(problem);
    if (o.Exporting() && (o.json || o.csv || o.list || o.watch || o.once || o.check ||
                          o.scale != TemperatureScale::Celsius || !o.picked.empty()))
        return corvane::Fail(
            "--listen and --textfile read on their own: no --once, --watch, --json, --csv, --list, "
            "--check, --sensor or -f");
    if (o.hwmonGiven && !o.Exporting())
        return corvane::Fail("--hwmon-names and --no-hwmon-names belong to --listen and --textfile");
    o.exporter.intervalMs = o.IntervalMs();
    return o;
}

// Writes `text` to standard output; a failure is said on standard error.
bool Print(Output &out, const std::string &text) {
    const corvane::Result<void> written = out.Write(text);
    if (!written) std::fprintf(stderr, "corvsense: %s\n", written.error().c_str());
    return written.ok();
}

void SayAll(sensors::SensorSet &set) {
    for (const std::string &line : set.TakeMessages())
        std::fprintf(stderr, "corvsense: %s\n", DisplayText(line, 4096).c_str());
}

// Reports a failure to read anything: on standard error, or with --check as
// the UNKNOWN verdict on standard output.
int ReportFailure(const Options &options, Output &out, const std::string &reason, int status) {
    if (options.check) {
        Print(out, CheckUnknown(reason).line);
        return kCheckUnknown;
    }
    std::fprintf(stderr, "%s\n", reason.c_str());
    return status;
}

// Everything the program reads through: the kernel source, or the chain
// with the library and the chip reader it needs.
struct Reading {
    sensors::SourceChoice choice;
    std::unique_ptr<sensors::SensorSet> set;
    std::unique_ptr<BoundLibrary> library;
    std::unique_ptr<ChipReader> reader;
    ChainReader *chain = nullptr;  // owned by the set's source
};

sensors::SetOptions SetOptionsOf(const Options &options) {
    return sensors::SetOptions{.intervalMs = options.IntervalMs(),
                               .settingsPath = sensors::SettingsPathIn(corvmon::UserConfigHome()),
                               .tellLatched = options.watch || options.Exporting()};
}

// The kernel's sensors, read once: the set when libsensors finds any
// sensor, else nullptr. A configuration the user named that cannot be read
// is an error (`*problem`).
std::unique_ptr<sensors::SensorSet> KernelSet(const Options &options, std::string *problem) {
    sensors::KernelOptions kernel;
    kernel.configFile = options.sensorsConfig;
    kernel.readOnce = !options.watch && !options.Exporting();
    corvane::Result<std::unique_ptr<sensors::KernelSource>> source = sensors::KernelSource::Open(kernel);
    if (!source) {
        if (options.sensorsConfig && !options.sensorsConfig->empty()) *problem = source.error();
        return nullptr;
    }
    auto set = std::make_unique<sensors::SensorSet>(std::move(*source), SetOptionsOf(options));
    set->ReadNow();
    if (set->sensors().empty()) return nullptr;
    return set;
}

int Run(const Options &options, Output &out);

}  // namespace

int main(int argc, char **argv) {
#if defined(__GLIBC__)
    // The program's few threads (the kernel source's readers, the
    // exporter's server) allocate little: they share one malloc arena
    // instead of each making its own at its first allocation (a 64 MiB
    // reservation and its first pages, about 0.1 ms of a single reading's
    // 4 on the fixture desktop).
    mallopt(M_ARENA_MAX, 1);
#endif
    const corvane::Result<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "corvsense: %s\n%s", options.error().c_str(), kUsage);
        return kExitUsage;
    }
    Output out;
    if (options->help || options->version) {
        const std::string text = options->help ? std::string(kUsage) + kHelp
                                               : std::string("corvsense " CORVANE_VERSION "\n");
        return Print(out, text) ? kExitOk : kExitOutput;
    }
    platform::WatchStopRequests();
    return Run(*options, out);
}

namespace {

// The chain: the library loaded, the chip opened and identified, the set
// over it. nullptr with *status on failure (said already).
std::unique_ptr<Reading> OpenChain(const Options &options, Output &out, sensors::SourceChoice choice,
                                   int *status) {
    auto r = std::make_unique<Reading>();
    r->choice = std::move(choice);
    const corvmon::InstallLayout layout = corvmon::LayoutAround(platform::ProgramDirectory());
    const std::string &directory = layout.libraryDir;
    if (directory.empty()) {
        *status = ReportFailure(options, out, "corvsense: cannot find its own directory", kExitLibrary);
        return nullptr;
    }
    r->library = std::make_unique<BoundLibrary>();
    if (const corvane::Result<void> loaded = r->library->Load(
            directory + platform::LibraryFileName("sensgate"), ChipReader::Functions());
        !loaded) {
        *status = ReportFailure(options, out, "corvsense: " + loaded.error(), kExitLibrary);
        return nullptr;
    }
    r->reader = std::make_unique<ChipReader>(*r->library, directory);
    // The exporter and --watch read again later: a chip busy at the start
    // is opened once it is free, and said meanwhile.
    const corvane::Result<void> opened =
        r->reader->Open(options.check ? ChipReader::Wording::OneLine : ChipReader::Wording::Program);
    const bool busy = !opened && !r->reader->HadTheChip();
    if (!opened && !(busy && (options.Exporting() || options.watch))) {
        if (busy) {
            *status = ReportFailure(options, out, (options.check ? "" : "corvsense: ") + opened.error(),
                                    kExitChipBusy);
        } else {
            *status = ReportFailure(options, out, opened.error(), kExitDevice);
        }
        return nullptr;
    }
    // The exporter asks after every reading whether the chip still answers.
    auto chain = std::make_unique<ChainReader>(*r->reader, options.Exporting());
    if (r->reader->IsOpen()) chain->Describe(nullptr);
    r->chain = chain.get();
    r->set = std::make_unique<sensors::SensorSet>(
        std::make_unique<sensors::BoardSource>(std::move(chain)), SetOptionsOf(options));
    return r;
}

SetView ViewOf(const Options &options, const Reading &r) {
    SetView view;
    view.set = r.set.get();
    view.choice = r.choice;
    view.board = r.chain != nullptr ? r.chain->Latest() : nullptr;
    view.picked = options.picked;
    view.scale = options.scale;
    view.time = std::chrono::system_clock::now();
    view.held = options.watch;
    return view;
}

// Why a single reading failed, with the exit status it ends with.
int ReadingFailed(const Options &options, Output &out, const Reading &r) {
    const std::string &failure = r.set->ReadFailure();
    if (failure == kInterrupted) return ReportFailure(options, out, "interrupted", kExitInterrupted);
    const bool busy = r.reader && !r.reader->HadTheChip();
    if (options.check) return ReportFailure(options, out, busy ? failure : "reading failed: " + failure, 0);
    return ReportFailure(options, out, "corvsense: " + (busy ? failure : "reading failed: " + failure),
                         busy ? kExitChipBusy : kExitDevice);
}

int RunReadings(const Options &options, Output &out, Reading &r) {
    bool printed = false;
    platform::Clock &clock = platform::SystemClock();
    std::uint64_t next = clock.NowMilliseconds();
    std::string failureSaid;
    std::vector<std::string> columns;
    bool first = true;
    while (!platform::StopRequested()) {
        if (!first || !r.set->HasRead()) r.set->ReadNow();
        first = false;
        SayAll(*r.set);
        const std::string &failure = r.set->ReadFailure();
        if (failure == kInterrupted) break;
        if (!failure.empty() && !options.watch) return ReadingFailed(options, out, r);
        if (!failure.empty() || !failureSaid.empty()) {
            // Watching: said once, and once more when readings come back.
            if (failure != failureSaid)
                std::fprintf(stderr, "corvsense: %s\n", failure.empty() ? "reading again" : failure.c_str());
            failureSaid = failure;
        }
        if (failure.empty()) {
            SetView view = ViewOf(options, r);
            if (!printed) {
                if (const std::string missing = MissingPick(view); !missing.empty()) {
                    std::fprintf(stderr, "corvsense: no sensor %s on this machine (corvsense --list shows the keys)\n",
                                 missing.c_str());
                    return kExitUsage;
                }
            }
            std::string text;
            if (options.list) {
                text = FormatList(view);
            } else if (options.csv) {
                // The header once, then a line per reading: the columns of
                // the first reading.
                if (!printed) {
                    columns = sensors::CsvColumns(*r.set, options.picked);
                    text = sensors::CsvHeader(columns);
                }
                text += sensors::CsvLine(corvmon::IsoLocalText(corvmon::ToLocalTime(view.time)), columns,
                                         *r.set, options.scale == TemperatureScale::Fahrenheit);
            } else if (options.json) {
                text = FormatJson(view);
            } else {
                if (options.watch && printed)
                    text = platform::StandardOutputIsTerminal() ? "\033[H\033[J" : "\n";
                text += FormatTable(view);
            }
            if (!Print(out, text)) return kExitOutput;
            printed = true;
        }
        if (!options.watch) break;
        // One reading an interval; a reading that took longer starts the next at once.
        next += static_cast<std::uint64_t>(options.IntervalMs());
        const std::uint64_t now = clock.NowMilliseconds();
        if (now > next) next = now;
        platform::SleepUnlessStopRequested(static_cast<std::uint32_t>(next - now));
    }
    return printed ? kExitOk : kExitInterrupted;
}

int RunCheck(const Options &options, Output &out, Reading &r) {
    if (!r.set->HasRead()) r.set->ReadNow();
    SayAll(*r.set);
    if (!r.set->ReadFailure().empty()) return ReadingFailed(options, out, r);
    const SetView view = ViewOf(options, r);
    if (const std::string missing = MissingPick(view); !missing.empty())
        return ReportFailure(options, out, "no sensor " + missing + " on this machine", kCheckUnknown);
    const CheckResult result = Check(view, options.thresholds);
    if (!Print(out, result.line)) return kCheckUnknown;
    return result.status;
}

// The exporter ready to serve: the address bound, the textfile writable,
// before any source is opened. nullptr when it cannot serve, *status
// saying why.
std::unique_ptr<Exporter> PrepareExporter(const Options &options, int *status) {
    auto exporter = std::make_unique<Exporter>(options.exporter);
    const auto failed = [](const corvane::Result<void> &step) {
        if (!step) std::fprintf(stderr, "corvsense: %s\n", step.error().c_str());
        return !step;
    };
    if (failed(exporter->Listen())) {
        *status = kExitUnavailable;
        return nullptr;
    }
    if (failed(exporter->WriteFirstTextfile())) {
        *status = kExitCannotCreate;
        return nullptr;
    }
    if (options.exporter.listen)
        std::fprintf(stderr, "corvsense: serving http://%s/metrics\n", exporter->ListeningOn().c_str());
    return exporter;
}

int Run(const Options &options, Output &out) {
    std::unique_ptr<Exporter> exporter;
    if (options.Exporting()) {
        int status = kExitUsage;
        exporter = PrepareExporter(options, &status);
        if (!exporter) return status;
    }
    const char *board = std::getenv("CORVANE_BOARD");
    std::unique_ptr<sensors::SensorSet> kernel;
    std::string problem;
    sensors::SourceChoice choice = sensors::ChooseSource(
        board != nullptr ? board : "", options.simulated ? "--simulated" : "", [&] {
            kernel = KernelSet(options, &problem);
            return kernel != nullptr;
        });
    if (!problem.empty()) return ReportFailure(options, out, "corvsense: " + problem, kExitNoInput);
    // No sensor, nobody chose the board: a verdict from invented readings
    // would be a lie.
    if (choice.noSensors && options.check)
        return ReportFailure(options, out, sensors::kNoSensors, kCheckUnknown);

    std::unique_ptr<Reading> reading;
    if (choice.kind == sensors::SourceKind::Kernel) {
        reading = std::make_unique<Reading>();
        reading->choice = choice;
        reading->set = std::move(kernel);
    } else {
        int status = kExitDevice;
        reading = OpenChain(options, out, choice, &status);
        if (!reading) return status;
    }
    if (exporter) {
        SayAll(*reading->set);
        exporter->Attach(std::move(reading->set), reading->choice);
        exporter->Run();
        return kExitOk;
    }
    const int status =
        options.check ? RunCheck(options, out, *reading) : RunReadings(options, out, *reading);
    // A single reading of the kernel's sensors ends the program: its set,
    // libsensors' tables and the reader returning from its job go with the
    // process instead of being taken apart first, which only delayed the
    // exit (joining the reader, freeing every table). The chain's reading
    // is closed as usual: it gives the chip back.
    if (!options.watch && choice.kind == sensors::SourceKind::Kernel) {
        static Reading *const kept = reading.release();
        static_cast<void>(kept);
    }
    return status;
}

}  // namespace
