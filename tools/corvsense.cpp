// corvsense: reads every channel of the hardware-monitoring chip from a
// terminal or for a monitoring system.
//
// It loads libsensgate.so (sensgate.dll on Windows) by absolute path from
// the installed layout around its own directory (beside it, or the installed
// private library directory), opens and identifies the device the way the monitor program does (same
// failure wording), and prints each reading as a table, a JSON object or a
// monitoring-plugin verdict, or serves them to Prometheus (--listen,
// --textfile). This file holds the options and the dispatch; the reader,
// each output form and the exporter are units of their own.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bound_library.h"
#include "corvane/result.h"
#include "check.h"
#include "chip_reader.h"
#include "corvane_version.h"
#include "format_csv.h"
#include "exporter.h"
#include "format_json.h"
#include "format_table.h"
#include "install_layout.h"
#include "listen_address.h"
#include "output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/module.h"
#include "settings_location.h"
#include "user_config.h"
#include "user_limits.h"

namespace {

using namespace corvsense;

constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;   // the device could not be opened or identified
constexpr int kExitLibrary = 2;  // libsensgate.so missing or incomplete
constexpr int kExitUsage = 64;
constexpr int kExitOutput = 74;    // the output could not be written
constexpr int kExitChipBusy = 75;  // another program held the chip too long (try again)
constexpr int kExitInterrupted = 130;

const char *const kUsage =
    "Usage: corvsense [--once | --watch] [--json | --csv] [-f]\n"
    "       corvsense --check [--warn PCT] [--crit PCT] [-f]\n"
    "       corvsense [--listen [ADDR:PORT]] [--textfile DIR] [--hwmon-names]\n"
    "       corvsense --help | --version\n";

const char *const kHelp =
    "\n"
    "Reads the hardware-monitoring chip through libsensgate.so (taken from the\n"
    "directory of this program, else from where an installation keeps it) and\n"
    "prints every channel: the voltages, both processors' core voltages, the\n"
    "temperatures and fans with the chip's own limit registers, the alarms,\n"
    "the status word, the chip's identity and the source the readings come\n"
    "from (the simulated board or the kernel's sensors, with the sensor that\n"
    "feeds each board input).\n"
    "\n"
    "  --once            read once (the default)\n"
    "  --watch           read again once a second until interrupted (Ctrl+C)\n"
    "  --json            one JSON object per reading, on one line\n"
    "  --csv             a header row, then one line per reading: the columns\n"
    "                    of corvmon's CSV log (see below)\n"
    "  -f, --fahrenheit  temperatures in degrees Fahrenheit (table, --csv, --check)\n"
    "  --check           one reading as a monitoring plugin (Nagios, Icinga,\n"
    "                    Naemon, Sensu): 'STATUS - summary | perfdata'\n"
    "  --warn PCT        with --check: WARNING within PCT percent of a limit\n"
    "  --crit PCT        with --check: CRITICAL within PCT percent of a limit\n"
    "                    (default 0: outside the chip's limits)\n"
    "  --listen [ADDR:PORT]  serve the readings to Prometheus: GET /metrics in\n"
    "                    its text format (default address 127.0.0.1:9711; port 0\n"
    "                    picks a free one; :PORT serves on every address)\n"
    "  --textfile DIR    write the same text to DIR/corvane.prom after every\n"
    "                    reading, atomically, for node_exporter's textfile\n"
    "                    collector\n"
    "  --hwmon-names     with the kernel's sensors as the source, publish the\n"
    "                    node_hwmon_* series too (node_exporter publishes them)\n"
    "  --version         show the version\n"
    "  -h, --help        show this text\n"
    "\n"
    "Alarms: a voltage below its low or above its high limit, a temperature\n"
    "above its high limit (its low limit is where the chip's alarm clears\n"
    "again), a fan below its low limit or stopped. The table marks them\n"
    "ALARM; the status word's set bits are named beside it.\n"
    "\n"
    "JSON keys: time (ISO 8601, UTC); chip {bus_name, chip_id, smbus_base,\n"
    "bridge_type}; source {kind, mode, chip, inputs [{input, sensor, label,\n"
    "note}]} when the driver image describes what it reads; status (the\n"
    "word), status_bits (names of its set bits);\n"
    "function_set; voltages [{name, volts, present, low, high, alarm}];\n"
    "temperatures [{name, celsius, fahrenheit, low_celsius, high_celsius,\n"
    "low_fahrenheit, high_fahrenheit, alarm}]; fans [{name, rpm, state\n"
    "(turning, stopped, no_count), low_rpm, alarm}]. A limit the chip does\n"
    "not report is null. Numbers are the shortest text that reads back as\n"
    "the same float.\n"
    "\n"
    "CSV columns: Time (ISO 8601, local time with its offset), then the\n"
    "monitor's rows: CPU1 VCore, CPU2 VCore, Rail +3.3V, Rail +5V, Rail +12V,\n"
    "Rail -12V, Rail 1.5V (V), CPU1 and CPU2 Temperature (C or F), CPU1 and\n"
    "CPU2 Fan (rpm). '.' is the decimal point; an empty field is a row that\n"
    "reads nothing (an empty socket, its temperature and fan, a stopped fan).\n"

    "Exporter (--listen, --textfile): the chip is read once a second, each\n"
    "request is answered from the latest reading. Metrics: node_exporter's\n"
    "node_hwmon_* (in, temp, fan with their limits and alarms), and corvane_up,\n"
    "corvane_reads_total, corvane_read_failures_total,\n"
    "corvane_last_read_timestamp_seconds, corvane_last_read_duration_seconds,\n"
    "corvane_source_info, corvane_chassis_intrusion,\n"
    "corvane_processor_vcore_volts, and the user's limits from limtab.dat with\n"
    "the warning list's alarms: corvane_user_{in_min_volts, in_max_volts,\n"
    "temp_max_celsius, fan_min_rpm, in_alarm, temp_alarm, fan_alarm}. A\n"
    "reading that fails leaves the last good one served, corvane_up 0.\n"
    "\n"
    "Sharing the chip: while corvmon reads, corvsense waits before each call,\n"
    "so the window never loses a tick; its readings then take a few seconds.\n"
    "A reading that cannot get the chip within 2 s (another program holds it\n"
    "and does not let go) fails, naming that program.\n"
    "\n"
    "Exit status: 0 done, 1 the device could not be opened or identified,\n"
    "2 libsensgate.so could not be loaded or lacks a function, 64 bad usage,\n"
    "74 the output could not be written, 75 the chip was busy (the reason\n"
    "names the program holding it), 130 interrupted before a single\n"
    "reading was printed. With --check: 0 OK, 1 WARNING, 2 CRITICAL,\n"
    "3 UNKNOWN (nothing could be read, a reading was not the chip's, the chip\n"
    "was busy, or the output could not be written). --watch reports a busy\n"
    "chip on standard error and reads again.\n"
    "The exporter ends with 0 on SIGTERM or Ctrl+C, 69 when it cannot listen\n"
    "on the address, 73 when it cannot write the textfile.\n";

struct Options {
    bool json = false;
    bool csv = false;
    bool watch = false;
    bool once = false;
    bool check = false;
    bool help = false;
    bool version = false;
    TemperatureScale scale = TemperatureScale::Celsius;
    CheckThresholds thresholds;
    bool thresholdGiven = false;
    ExporterOptions exporter;
    bool Exporting() const { return exporter.listen || !exporter.textfileDirectory.empty(); }
};

// The percentage 0..100 in the C locale's notation that `option` was given.
corvane::Result<double> Percent(std::string_view option, std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 100))
        return corvane::Fail(std::string(option) + " needs a percentage from 0 to 100");
    return value;
}

// The options, or what is wrong with them.
corvane::Result<Options> ParseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            o.json = true;
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--watch") {
            o.watch = true;
        } else if (arg == "--once") {
            o.once = true;
        } else if (arg == "--check") {
            o.check = true;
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
        } else if (arg == "--textfile" || arg.rfind("--textfile=", 0) == 0) {
            if (arg == "--textfile" && i + 1 == argc) return corvane::Fail("--textfile needs a directory");
            o.exporter.textfileDirectory = arg == "--textfile" ? argv[++i] : arg.substr(11);
            if (o.exporter.textfileDirectory.empty()) return corvane::Fail("--textfile needs a directory");
        } else if (arg == "--hwmon-names") {
            o.exporter.hwmonNames = true;
        } else if (arg.rfind("--warn", 0) == 0 || arg.rfind("--crit", 0) == 0) {
            const std::string_view option = arg.substr(0, 6);
            std::string_view value;
            if (arg.size() > 6 && arg[6] == '=') {
                value = arg.substr(7);
            } else if (arg.size() == 6 && i + 1 < argc) {
                value = argv[++i];
            } else if (arg.size() != 6) {
                return corvane::Fail("unknown option '" + std::string(arg) + "'");
            }
            const corvane::Result<double> percent = Percent(option, value);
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
    if (o.json && o.csv) return corvane::Fail("--json and --csv exclude each other");
    if (o.check && (o.json || o.watch))
        return corvane::Fail("--check reads once and prints its own line: no --json or --watch");
    if (o.check && o.csv) return corvane::Fail("--check prints its own line: no --csv");
    if (o.thresholdGiven && !o.check) return corvane::Fail("--warn and --crit belong to --check");
    if (o.Exporting() && (o.json || o.csv || o.watch || o.once || o.check ||
                          o.scale != TemperatureScale::Celsius))
        return corvane::Fail(
            "--listen and --textfile read on their own: no --once, --watch, --json, --csv, --check or -f");
    if (o.exporter.hwmonNames && !o.Exporting())
        return corvane::Fail("--hwmon-names belongs to --listen and --textfile");
    return o;
}

// Writes `text` to standard output; a failure is said on standard error.
bool Print(Output &out, const std::string &text) {
    const corvane::Result<void> written = out.Write(text);
    if (!written) std::fprintf(stderr, "corvsense: %s\n", written.error().c_str());
    return written.ok();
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

int RunCheck(const Options &options, ChipReader &reader, Output &out) {
    Snapshot snapshot;
    if (!reader.Read(&snapshot)) return ReportFailure(options, out, "interrupted", kCheckUnknown);
    if (const corvane::Result<void> turn = reader.HadTheChip(); !turn)
        return ReportFailure(options, out, turn.error(), kCheckUnknown);
    // Readings that are not the chip's (refused requests, a kernel sensor
    // not read) are judged by no one: the check cannot tell.
    if (snapshot.source) {
        if (const auto problem = genport::ReadingProblem(*snapshot.source, 0))
            return ReportFailure(options, out, "reading failed: " + *problem, kCheckUnknown);
    }
    const CheckResult result = Check(snapshot, options.thresholds, options.scale);
    if (!Print(out, result.line)) return kCheckUnknown;
    return result.status;
}

int RunReadings(const Options &options, ChipReader &reader, Output &out) {
    bool printed = false;
    platform::Clock &clock = platform::SystemClock();
    std::uint64_t next = clock.NowMilliseconds();
    std::string busySaid;
    while (!platform::StopRequested()) {
        Snapshot snapshot;
        // Whether this round got the chip, or why not.
        corvane::Result<void> turn = corvane::Ok();
        if (!reader.IsOpen()) {
            // Watching began while the chip was busy: opened once it is free.
            turn = reader.Open();
            if (!turn && reader.HadTheChip()) return ReportFailure(options, out, turn.error(), kExitDevice);
        }
        if (reader.IsOpen()) {
            if (!reader.Read(&snapshot)) break;
            turn = reader.HadTheChip();
        }
        if (!turn && !options.watch)
            return ReportFailure(options, out, "corvsense: " + turn.error(), kExitChipBusy);
        if (!turn || !busySaid.empty()) {
            // Watching: said once, and once more when readings come back.
            const std::string busy = turn ? std::string() : turn.error();
            if (busy != busySaid)
                std::fprintf(stderr, "corvsense: %s\n", turn ? "reading again" : busy.c_str());
            busySaid = busy;
        }
        if (turn) {
            std::string text;
            if (options.csv) {
                // The header once, then a line per reading.
                if (!printed) text = CsvHeader(options.scale);
                text += FormatCsvLine(snapshot, options.scale);
            } else if (options.json) {
                text = FormatJson(snapshot);
            } else {
                if (options.watch && printed) text = platform::StandardOutputIsTerminal() ? "\033[H\033[J" : "\n";
                text += FormatTable(snapshot, options.scale);
            }
            if (!Print(out, text)) return kExitOutput;
            printed = true;
        }
        if (!options.watch) break;
        // One reading a second; a reading that took longer starts the next at once.
        next += 1000;
        const std::uint64_t now = clock.NowMilliseconds();
        if (now > next) next = now;
        platform::SleepUnlessStopRequested(static_cast<std::uint32_t>(next - now));
    }
    return printed ? kExitOk : kExitInterrupted;
}

// The exporter ready to serve: the user's limits read (without them, their
// series are left out), the address bound, the textfile writable. nullptr
// when it cannot serve, *status saying why.
std::unique_ptr<Exporter> PrepareExporter(const Options &options,
                                          const corvmon::InstallLayout &layout, int *status) {
    const std::string settings =
        corvmon::LocateSettings(layout, corvmon::UserConfigHome()).readFrom;
    corvane::Result<std::unique_ptr<UserLimits>> user = UserLimits::Load(settings);
    if (!user)
        std::fprintf(stderr, "corvsense: %s The user's limits are left out.\n", user.error().c_str());
    auto exporter = std::make_unique<Exporter>(options.exporter,
                                               user ? std::move(*user) : nullptr);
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

}  // namespace

int main(int argc, char **argv) {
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

    const corvmon::InstallLayout layout = corvmon::LayoutAround(platform::ProgramDirectory());
    const std::string &directory = layout.libraryDir;
    std::unique_ptr<Exporter> exporter;
    if (options->Exporting()) {
        int status = kExitUsage;
        exporter = PrepareExporter(*options, layout, &status);
        if (!exporter) return status;
    }
    if (directory.empty())
        return ReportFailure(*options, out, "corvsense: cannot find its own directory", kExitLibrary);
    BoundLibrary library;
    if (const corvane::Result<void> loaded =
            library.Load(directory + platform::LibraryFileName("sensgate"), ChipReader::Functions());
        !loaded)
        return ReportFailure(*options, out, "corvsense: " + loaded.error(), kExitLibrary);

    ChipReader reader(library, directory);
    // The exporter and --watch read again later: a chip busy at the start
    // is opened once it is free, and said meanwhile.
    const corvane::Result<void> opened =
        reader.Open(options->check ? ChipReader::Wording::OneLine : ChipReader::Wording::Program);
    const bool busy = !opened && !reader.HadTheChip();
    if (!opened && !(busy && (exporter || options->watch))) {
        if (busy)
            return ReportFailure(*options, out, (options->check ? "" : "corvsense: ") + opened.error(),
                                 kExitChipBusy);
        return ReportFailure(*options, out, opened.error(), kExitDevice);
    }
    // From here the device is open (or opened by the reading loop): the
    // reader closes it on every way out.
    if (exporter) {
        exporter->Run(reader);
        return kExitOk;
    }
    return options->check ? RunCheck(*options, reader, out) : RunReadings(*options, reader, out);
}
