// The kernel source. Built into one object with a private copy of
// libsensors (see CMakeLists.txt): every sensors_* name used here is that
// copy's, local to this object.
#include "kernel_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sensors/error.h>
#include <sensors/sensors.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "chip_key.h"
#include "platform/file.h"

namespace corvane::sensors {

namespace {

constexpr const char *kHwmonClass = "/sys/class/hwmon";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The largest sensors configuration read (Debian's own is about 10 KiB).
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// One KernelSource (with its reader threads) per process over this copy.
std::atomic<bool> g_open{false};

// What libsensors says about a configuration while it parses one.
std::vector<std::string> *g_parseErrors = nullptr;
const std::string *g_configName = nullptr;

void CollectParseError(const char *err, const char *filename, int lineno) {
    if (g_parseErrors == nullptr) return;
    std::string where = filename != nullptr ? filename : (g_configName ? *g_configName : "");
    if (lineno > 0) where += ":" + std::to_string(lineno);
    g_parseErrors->push_back(where + ": " + (err != nullptr ? err : "error"));
}

void CollectOldParseError(const char *err, int lineno) { CollectParseError(err, nullptr, lineno); }

std::int64_t NowMs() {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
}

// Names from the kernel or a configuration with control characters would
// break a message line.
std::string Printable(std::string text) {
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
}

std::string ChipName(const sensors_chip_name *chip) {
    char name[256];
    if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0) return Printable(chip->prefix);
    return Printable(name);
}

std::optional<std::string> RealPath(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// An absolute path with its "." and ".." elements and repeated slashes
// taken out, as written (no link is followed).
std::string Normalized(std::string_view path) {
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view element = path.substr(at, end - at);
        at = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            out.resize(out.empty() ? 0 : out.rfind('/'));
            continue;
        }
        out.append("/").append(element);
    }
    return out.empty() ? "/" : out;
}

// Where a path in sysfs leads, given the target of the link at its end
// (empty: it is none). sysfs keeps its links at the ends of paths (a class
// entry, a device link) and none inside the directories they lead to, so
// the one link is followed and the path normalized, without realpath's
// look at every element of it; realpath where that is not there.
std::optional<std::string> Followed(const std::string &path, std::string_view target) {
    std::string text = path;
    if (!target.empty()) {
        text = target.front() == '/' ? std::string(target)
                                     : path.substr(0, path.rfind('/') + 1).append(target);
    }
    text = Normalized(text);
    struct stat there {};
    if (::stat(text.c_str(), &there) != 0) return RealPath(path);
    return text;
}

std::optional<std::string> SysfsPath(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return Followed(path, n > 0 ? std::string_view(target, static_cast<std::size_t>(n)) : "");
}

// /sys/class/hwmon's entries and where each links: renumbering, a chip
// vanishing or coming back all change it.
std::map<std::string, std::string> HwmonEntries() {
    std::map<std::string, std::string> entries;
    DIR *dir = opendir(kHwmonClass);
    if (dir == nullptr) return entries;
    const int fd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const ssize_t n = readlinkat(fd, entry->d_name, target, sizeof target - 1);
        entries[entry->d_name] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    }
    closedir(dir);
    return entries;
}

std::optional<Kind> KindOf(sensors_feature_type type) {
    switch (type) {
    case SENSORS_FEATURE_IN: return Kind::Voltage;
    case SENSORS_FEATURE_FAN: return Kind::Fan;
    case SENSORS_FEATURE_TEMP: return Kind::Temperature;
    case SENSORS_FEATURE_POWER: return Kind::Power;
    case SENSORS_FEATURE_ENERGY: return Kind::Energy;
    case SENSORS_FEATURE_CURR: return Kind::Current;
    case SENSORS_FEATURE_HUMIDITY: return Kind::Humidity;
    case SENSORS_FEATURE_INTRUSION: return Kind::Intrusion;
    default: return std::nullopt;
    }
}

using LimitField = std::optional<double> KernelLimits::*;

// The subfeatures a feature of each kind is read with.
struct Subfeatures {
    std::vector<sensors_subfeature_type> inputs;  // the first one present is the reading
    std::vector<std::pair<sensors_subfeature_type, LimitField>> limits;
    std::vector<std::pair<sensors_subfeature_type, unsigned>> alarms;
};

Subfeatures SubfeaturesOf(Kind kind) {
    using K = KernelLimits;
    switch (kind) {
    case Kind::Voltage:
        return {{SENSORS_SUBFEATURE_IN_INPUT},
                {{SENSORS_SUBFEATURE_IN_MIN, &K::min}, {SENSORS_SUBFEATURE_IN_MAX, &K::max},
                 {SENSORS_SUBFEATURE_IN_LCRIT, &K::lcrit}, {SENSORS_SUBFEATURE_IN_CRIT, &K::crit}},
                {{SENSORS_SUBFEATURE_IN_ALARM, kAlarm}, {SENSORS_SUBFEATURE_IN_MIN_ALARM, kMinAlarm},
                 {SENSORS_SUBFEATURE_IN_MAX_ALARM, kMaxAlarm},
                 {SENSORS_SUBFEATURE_IN_LCRIT_ALARM, kLcritAlarm},
                 {SENSORS_SUBFEATURE_IN_CRIT_ALARM, kCritAlarm}}};
    case Kind::Fan:
        return {{SENSORS_SUBFEATURE_FAN_INPUT},
                {{SENSORS_SUBFEATURE_FAN_MIN, &K::min}, {SENSORS_SUBFEATURE_FAN_MAX, &K::max}},
                {{SENSORS_SUBFEATURE_FAN_ALARM, kAlarm},
                 {SENSORS_SUBFEATURE_FAN_MIN_ALARM, kMinAlarm},
                 {SENSORS_SUBFEATURE_FAN_MAX_ALARM, kMaxAlarm},
                 {SENSORS_SUBFEATURE_FAN_FAULT, kFaultFlag}}};
    case Kind::Temperature:
        return {{SENSORS_SUBFEATURE_TEMP_INPUT},
                {{SENSORS_SUBFEATURE_TEMP_MIN, &K::min}, {SENSORS_SUBFEATURE_TEMP_MAX, &K::max},
                 {SENSORS_SUBFEATURE_TEMP_LCRIT, &K::lcrit},
                 {SENSORS_SUBFEATURE_TEMP_CRIT, &K::crit},
                 {SENSORS_SUBFEATURE_TEMP_MAX_HYST, &K::maxHyst},
                 {SENSORS_SUBFEATURE_TEMP_CRIT_HYST, &K::critHyst}},
                {{SENSORS_SUBFEATURE_TEMP_ALARM, kAlarm},
                 {SENSORS_SUBFEATURE_TEMP_MIN_ALARM, kMinAlarm},
                 {SENSORS_SUBFEATURE_TEMP_MAX_ALARM, kMaxAlarm},
                 {SENSORS_SUBFEATURE_TEMP_LCRIT_ALARM, kLcritAlarm},
                 {SENSORS_SUBFEATURE_TEMP_CRIT_ALARM, kCritAlarm},
                 {SENSORS_SUBFEATURE_TEMP_FAULT, kFaultFlag}}};
    case Kind::Power:
        return {{SENSORS_SUBFEATURE_POWER_INPUT, SENSORS_SUBFEATURE_POWER_AVERAGE},
                {{SENSORS_SUBFEATURE_POWER_MAX, &K::max}, {SENSORS_SUBFEATURE_POWER_CRIT, &K::crit}},
                {{SENSORS_SUBFEATURE_POWER_ALARM, kAlarm},
                 {SENSORS_SUBFEATURE_POWER_MAX_ALARM, kMaxAlarm},
                 {SENSORS_SUBFEATURE_POWER_CRIT_ALARM, kCritAlarm}}};
    case Kind::Current:
        return {{SENSORS_SUBFEATURE_CURR_INPUT},
                {{SENSORS_SUBFEATURE_CURR_MIN, &K::min}, {SENSORS_SUBFEATURE_CURR_MAX, &K::max},
                 {SENSORS_SUBFEATURE_CURR_LCRIT, &K::lcrit},
                 {SENSORS_SUBFEATURE_CURR_CRIT, &K::crit}},
                {{SENSORS_SUBFEATURE_CURR_ALARM, kAlarm},
                 {SENSORS_SUBFEATURE_CURR_MIN_ALARM, kMinAlarm},
                 {SENSORS_SUBFEATURE_CURR_MAX_ALARM, kMaxAlarm},
                 {SENSORS_SUBFEATURE_CURR_LCRIT_ALARM, kLcritAlarm},
                 {SENSORS_SUBFEATURE_CURR_CRIT_ALARM, kCritAlarm}}};
    case Kind::Energy: return {{SENSORS_SUBFEATURE_ENERGY_INPUT}, {}, {}};
    case Kind::Humidity: return {{SENSORS_SUBFEATURE_HUMIDITY_INPUT}, {}, {}};
    case Kind::Intrusion: return {{SENSORS_SUBFEATURE_INTRUSION_ALARM}, {}, {}};
    }
    return {};
}

// One feature of a chip: where its subfeatures' values land in the
// chip's read buffers: its input, then its limits, then its alarm flags.
struct Feature {
    std::string name;  // "temp2"
    Kind kind = Kind::Temperature;
    // Its label, taken at the first reading after the scan (while the
    // reader reads the values): libsensors reads it from the chip's
    // `*_label` file where sensors.conf gives none.
    const sensors_feature *feature = nullptr;
    std::string label;
    bool labelled = false;
    std::size_t input = 0;  // index into the chip's reads
    std::vector<std::pair<std::size_t, LimitField>> limits;
    std::vector<std::pair<std::size_t, unsigned>> alarms;
    std::size_t end = 0;    // one past its last read
    // Its input or one of its limits failed since they were last read:
    // the next reading its input answers reads them too.
    bool limitsStale = true;
};

struct ChipState {
    const sensors_chip_name *chip = nullptr;  // libsensors', valid until the next scan
    ChipInfo info;
    std::string classEntry, classTarget;  // /sys/class/hwmon/<entry> -> <target>
    std::vector<Feature> features;
    std::vector<int> numbers;  // subfeature numbers, in read order
    std::vector<std::string> files;
    // The last read's results, written by a reader thread while `busy`;
    // a limit keeps the value of the last read that read it.
    std::vector<double> values;
    std::vector<int> errors;
    bool busy = false;
    std::uint64_t doneGeneration = 0;
    // Whether the read posted now reads the limits too; when they were
    // last read and how many reads since did not.
    bool readLimits = true;
    std::optional<std::int64_t> limitsReadMs;
    int readsWithoutLimits = 0;
    // What was said: the failing sensors and their reasons, lateness.
    std::map<std::string, std::string> failing;
    bool lateSaid = false;
};

void ReadChip(ChipState &c) {
    for (Feature &f : c.features) {
        c.errors[f.input] = sensors_get_value(c.chip, c.numbers[f.input], &c.values[f.input]);
        // A chip that is gone fails every file alike: its limits are not
        // tried one by one.
        const bool gone = c.errors[f.input] == -SENSORS_ERR_KERNEL;
        // The limits: at the readings that read them, and at the first
        // reading that reads the input after it or one of them failed.
        const bool answered = c.errors[f.input] == 0;
        const bool limits = c.readLimits || (f.limitsStale && answered);
        const std::size_t alarms = f.input + 1 + f.limits.size();
        for (std::size_t i = limits ? f.input + 1 : alarms; i < f.end; ++i) {
            c.errors[i] = gone ? -SENSORS_ERR_KERNEL
                               : sensors_get_value(c.chip, c.numbers[i], &c.values[i]);
        }
        if (!answered) {
            f.limitsStale = true;
        } else if (limits) {
            f.limitsStale = std::any_of(c.errors.begin() + static_cast<std::ptrdiff_t>(f.input + 1),
                                        c.errors.begin() + static_cast<std::ptrdiff_t>(alarms),
                                        [](int error) { return error != 0; });
        }
    }
}

// A reader thread. It reads the chips of its job one after the other;
// when the caller gives up on it (a chip's read hangs), it finishes that
// read, drops the rest of its job (another reader has it) and waits for
// the next one.
struct Lane {
    std::thread thread;
    std::condition_variable wake;
    std::vector<std::size_t> job;
    std::size_t next = 0;
    bool hasJob = false;
    bool abandoned = false;
    bool ended = false;  // its thread returned, or is about to
    std::size_t current = kNone;
    std::int64_t startedMs = 0;
};

}  // namespace

struct KernelSource::Impl {
    KernelOptions options;
    std::mutex mutex;
    std::condition_variable done;
    bool quit = false;
    std::vector<ChipState> chips;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::uint64_t generation = 0;
    std::map<std::string, std::string> scannedEntries;
    bool rescan = false;
    bool rescanWaitSaid = false;
    bool unlabelled = false;  // features whose labels are not taken yet
    std::vector<std::string> pending;  // messages for the next reading
    std::string initFailure;           // the last scan's failure, said once

    ~Impl() {
        sensors_cleanup();
        g_open = false;
    }

    // sensors_init with the configuration; on a configuration it refuses,
    // again without one. Empty on success, else why nothing can be read.
    std::string Init() {
        std::vector<std::string> errors;
        std::string name = options.configFile ? *options.configFile : "";
        g_parseErrors = &errors;
        g_configName = &name;
        sensors_parse_error_wfn = CollectParseError;
        sensors_parse_error = CollectOldParseError;
        int rc = 0;
        if (options.configFile && options.configFile->empty()) {
            static char nothing[] = "\n";
            std::FILE *config = fmemopen(nothing, 1, "r");
            rc = config != nullptr ? sensors_init(config) : -SENSORS_ERR_KERNEL;
            if (config != nullptr) std::fclose(config);
        } else if (options.configFile) {
            // Read here, bounded and never from a pipe, directory or
            // device: libsensors' scanner ends the process on a read error.
            std::string text, error;
            if (!platform::ReadSmallFile(*options.configFile, kMaxConfigBytes, &text, &error)) {
                errors.push_back("the file " + error);
                rc = -SENSORS_ERR_PARSE;
            } else {
                if (text.empty()) text = "\n";
                std::FILE *config = fmemopen(text.data(), text.size(), "r");
                rc = config != nullptr ? sensors_init(config) : -SENSORS_ERR_KERNEL;
                if (config != nullptr) std::fclose(config);
            }
        } else {
            rc = sensors_init(nullptr);
        }
        std::string problems;
        for (const std::string &line : errors) problems += (problems.empty() ? "" : "; ") + Printable(line);
        if (rc != 0 && rc != -SENSORS_ERR_KERNEL) {
            // libsensors cleaned up after itself; the chips are read bare.
            static char empty[] = "\n";
            std::FILE *none = fmemopen(empty, 1, "r");
            const int bare = none != nullptr ? sensors_init(none) : -SENSORS_ERR_KERNEL;
            if (none != nullptr) std::fclose(none);
            const std::string which =
                options.configFile ? *options.configFile : "libsensors' configuration files";
            pending.push_back("sensors configuration " + which + ": " +
                              (problems.empty() ? std::string(sensors_strerror(rc)) : problems) +
                              "; the chips are read without it (no labels, compute or ignore lines)");
            rc = bare;
        } else if (!problems.empty()) {
            pending.push_back("sensors configuration: " + problems +
                              " (libsensors skips those lines)");
        }
        g_parseErrors = nullptr;
        g_configName = nullptr;
        if (rc != 0) {
            return std::string("libsensors cannot read the kernel's sensors: ") + sensors_strerror(rc);
        }
        return {};
    }

    // The chips and features libsensors found. Only while no read runs.
    void Scan() {
        scannedEntries = HwmonEntries();
        // Where each class entry leads (from the links' targets just
        // listed), resolved once for every chip.
        std::vector<std::pair<std::string, std::string>> entryPaths;
        for (const auto &[entry, target] : scannedEntries) {
            if (const auto entryPath = Followed(std::string(kHwmonClass) + "/" + entry, target))
                entryPaths.emplace_back(entry, *entryPath);
        }
        std::vector<ChipState> found;
        int nr = 0;
        while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &nr)) {
            ChipState c;
            c.chip = chip;
            c.info.name = ChipName(chip);
            c.info.driver = Printable(chip->prefix);
            const char *adapter = sensors_get_adapter_name(&chip->bus);
            c.info.adapter = adapter != nullptr ? adapter : "";
            c.info.directory = chip->path;
            const std::string path = chip->path;
            // Read through its class entry (the usual case): where that
            // leads is known.
            std::optional<std::string> resolved;
            const auto viaEntry = std::find_if(entryPaths.begin(), entryPaths.end(), [&](const auto &e) {
                return path == std::string(kHwmonClass) + "/" + e.first;
            });
            resolved = viaEntry != entryPaths.end() ? std::optional(viaEntry->second) : SysfsPath(path);
            // The class entry the chip is read through: its own, or (for a
            // driver that keeps its files on the device) the one below it.
            for (const auto &[entry, entryPath] : entryPaths) {
                if (!resolved) break;
                if (entryPath == *resolved || entryPath.rfind(*resolved + "/", 0) == 0) {
                    c.classEntry = entry;
                    c.classTarget = scannedEntries.at(entry);
                    break;
                }
            }
            // The class directory's own name file: libsensors took the
            // chip's prefix from it where the chip is read there; a driver
            // that keeps its files on the device may have none.
            if (!c.classEntry.empty()) {
                const auto entryPath = std::find_if(entryPaths.begin(), entryPaths.end(),
                                                    [&](const auto &e) { return e.first == c.classEntry; });
                std::string text;
                if (resolved && entryPath != entryPaths.end() && entryPath->second == *resolved) {
                    c.info.hwmonName = c.info.driver;
                } else if (platform::ReadSmallFile(std::string(kHwmonClass) + "/" + c.classEntry + "/name",
                                                   4096, &text, nullptr)) {
                    while (!text.empty() && text.back() == '\n') text.pop_back();
                    c.info.hwmonName = Printable(text.c_str());
                }
            }
            if (const auto device = resolved ? SysfsPath(*resolved + "/device") : std::nullopt) {
                c.info.key = ChipKeyFromDevice(*device);
            } else if (path.rfind(std::string(kHwmonClass) + "/", 0) != 0 && resolved) {
                c.info.key = ChipKeyFromDevice(*resolved);  // the chip's files are the device's
            }
            if (c.info.key.empty()) {
                c.info.key = ChipKeyFromName(chip->prefix, c.classEntry.empty() ? path : c.classEntry);
            }
            int fnr = 0;
            while (const sensors_feature *feature = sensors_get_features(chip, &fnr)) {
                const std::optional<Kind> kind = KindOf(feature->type);
                if (!kind) continue;
                const Subfeatures wanted = SubfeaturesOf(*kind);
                // The feature's readable subfeatures, listed once.
                std::vector<const sensors_subfeature *> present;
                int snr = 0;
                while (const sensors_subfeature *sub = sensors_get_all_subfeatures(chip, feature, &snr)) {
                    if ((sub->flags & SENSORS_MODE_R) != 0) present.push_back(sub);
                }
                auto readable = [&](sensors_subfeature_type type) -> const sensors_subfeature * {
                    for (const sensors_subfeature *sub : present) {
                        if (sub->type == type) return sub;
                    }
                    return nullptr;
                };
                const sensors_subfeature *input = nullptr;
                for (const sensors_subfeature_type type : wanted.inputs) {
                    if ((input = readable(type)) != nullptr) break;
                }
                if (input == nullptr) continue;
                Feature f;
                f.name = feature->name;
                f.kind = *kind;
                f.feature = feature;
                auto add = [&c](const sensors_subfeature *sub) {
                    c.numbers.push_back(sub->number);
                    c.files.push_back(sub->name);
                    return c.numbers.size() - 1;
                };
                f.input = add(input);
                for (const auto &[type, field] : wanted.limits) {
                    if (const auto *sub = readable(type)) f.limits.emplace_back(add(sub), field);
                }
                for (const auto &[type, flag] : wanted.alarms) {
                    if (const auto *sub = readable(type)) f.alarms.emplace_back(add(sub), flag);
                }
                f.end = c.numbers.size();
                c.features.push_back(std::move(f));
            }
            c.values.assign(c.numbers.size(), 0.0);
            c.errors.assign(c.numbers.size(), 0);
            found.push_back(std::move(c));
        }
        // Two chips of one device are told apart.
        std::vector<std::string> keys, drivers;
        for (const ChipState &c : found) {
            keys.push_back(c.info.key);
            drivers.push_back(c.info.driver);
        }
        DistinguishChipKeys(keys, drivers);
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i].info.key = keys[i];
            // What was said about a chip's sensors carries over the scan.
            for (const ChipState &old : chips) {
                if (old.info.key == keys[i]) {
                    found[i].failing = old.failing;
                    found[i].lateSaid = old.lateSaid;
                }
            }
        }
        chips = std::move(found);
        unlabelled = true;
        rescan = false;
        rescanWaitSaid = false;
    }

    // The labels of the features scanned. Reads only libsensors' tables and
    // label files, as a reader's reads do; Feature::label is no reader's.
    void Label() {
        for (ChipState &c : chips) {
            for (Feature &f : c.features) {
                if (f.labelled) continue;
                if (char *label = sensors_get_label(c.chip, f.feature)) {
                    f.label = Printable(label);
                    std::free(label);
                } else {
                    f.label = f.name;
                }
                f.labelled = true;
            }
        }
        unlabelled = false;
    }

    bool AnyBusy() const {
        for (const ChipState &c : chips) {
            if (c.busy) return true;
        }
        return false;
    }

    Lane &IdleLane(const std::shared_ptr<Impl> &self) {
        // Readers that ended have returned or are returning: none waits
        // for this mutex.
        std::erase_if(lanes, [](const std::unique_ptr<Lane> &lane) {
            if (!lane->ended) return false;
            lane->thread.join();
            return true;
        });
        for (auto &lane : lanes) {
            if (!lane->hasJob && lane->current == kNone) return *lane;
        }
        lanes.push_back(std::make_unique<Lane>());
        Lane *lane = lanes.back().get();
        lane->thread = std::thread([self, lane] { self->Run(*lane); });
        return *lane;
    }

    void Post(Lane &lane, std::vector<std::size_t> job) {
        lane.job = std::move(job);
        lane.next = 0;
        lane.hasJob = true;
        lane.abandoned = false;
        lane.startedMs = NowMs();
    }

    // Wakes a reader posted a job, with the mutex free meanwhile: the
    // reader woken takes it at once.
    static void Wake(Lane &lane, std::unique_lock<std::mutex> &lock) {
        lock.unlock();
        lane.wake.notify_one();
        lock.lock();
    }

    void Run(Lane &lane) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            lane.wake.wait(lock, [&] { return lane.hasJob || quit; });
            if (!lane.hasJob) return;
            while (lane.next < lane.job.size() && !lane.abandoned && !quit) {
                const std::size_t index = lane.job[lane.next++];
                ChipState &c = chips[index];
                const std::uint64_t generation_ = generation;
                lane.current = index;
                lane.startedMs = NowMs();
                lock.unlock();
                ReadChip(c);
                lock.lock();
                c.busy = false;
                c.doneGeneration = generation_;
                lane.current = kNone;
            }
            // Chips of an abandoned or stopped job that were not started
            // are no longer this reader's.
            lane.hasJob = false;
            lane.job.clear();
            lane.abandoned = false;
            // Told with the mutex free: the waiter woken takes it at once.
            const bool stop = quit || options.readOnce;
            lane.ended = stop;
            lock.unlock();
            done.notify_all();
            if (stop) return;
            lock.lock();
        }
    }
};

Result<std::unique_ptr<KernelSource>> KernelSource::Open(const KernelOptions &options) {
    if (g_open.exchange(true)) {
        return Fail("the kernel's sensors are already being read in this process (by another "
                    "reader, or by a read of a closed one that still hangs)");
    }
    if (options.configFile && !options.configFile->empty()) {
        std::string text, error;
        if (!platform::ReadSmallFile(*options.configFile, kMaxConfigBytes, &text, &error)) {
            g_open = false;
            return Fail("sensors configuration " + *options.configFile + ": the file " + error);
        }
    }
    auto impl = std::make_shared<Impl>();  // from here its end releases libsensors
    impl->options = options;
    // The first reader starts before libsensors reads the configuration and
    // the chips: its start is done by then, on whichever processor the
    // scheduler gave it, and the first reading's reads run beside the
    // labels instead of waiting behind them. The source's end stops it.
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->IdleLane(impl);
    }
    std::unique_ptr<KernelSource> source(new KernelSource(impl));
    if (std::string why = impl->Init(); !why.empty()) return Fail(why);
    impl->Scan();
    return source;
}

KernelSource::~KernelSource() {
    std::vector<std::thread> idle;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->quit = true;
        for (auto &lane : impl_->lanes) {
            lane->wake.notify_one();
            // A reader inside a read that hangs is left to end by itself;
            // it holds the state until then.
            if (lane->current == kNone) {
                idle.push_back(std::move(lane->thread));
            } else {
                lane->thread.detach();
            }
        }
    }
    for (std::thread &thread : idle) {
        if (thread.joinable()) thread.join();
    }
}

Reading KernelSource::Read() {
    Impl &s = *impl_;
    // The first reading follows the scan Open made: what it listed holds.
    const std::map<std::string, std::string> entries =
        s.generation == 0 ? s.scannedEntries : HwmonEntries();
    Reading reading;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (entries != s.scannedEntries) s.rescan = true;
    if (s.rescan) {
        if (!s.AnyBusy()) {
            sensors_cleanup();
            if (std::string why = s.Init(); !why.empty()) {
                // Tried again at every reading, said once.
                s.chips.clear();
                if (why != s.initFailure) s.pending.push_back(why);
                s.initFailure = why;
            } else {
                s.initFailure.clear();
                s.Scan();
            }
        } else if (!s.rescanWaitSaid) {
            s.rescanWaitSaid = true;
            s.pending.push_back("the kernel's chips changed; they are scanned again once the read "
                                "that hangs returns");
        }
    }
    ++s.generation;
    const std::uint64_t generation = s.generation;
    const auto bound = static_cast<std::int64_t>(s.options.chipBound.count());

    // Chips whose directory changed under a scan that has to wait are not
    // read: the files there may be another chip's now.
    std::vector<bool> readable(s.chips.size(), true);
    std::vector<std::size_t> job;
    for (std::size_t i = 0; i < s.chips.size(); ++i) {
        ChipState &c = s.chips[i];
        if (s.rescan && !c.classEntry.empty()) {
            const auto now = entries.find(c.classEntry);
            readable[i] = now != entries.end() && now->second == c.classTarget;
        }
        if (!readable[i] || c.busy) continue;
        c.busy = true;
        const std::int64_t now = NowMs();
        c.readLimits = !c.limitsReadMs || c.readsWithoutLimits + 1 >= s.options.limitsEvery ||
                       now - *c.limitsReadMs >= s.options.limitsAge.count();
        if (c.readLimits) {
            c.limitsReadMs = now;
            c.readsWithoutLimits = 0;
        } else {
            ++c.readsWithoutLimits;
        }
        job.push_back(i);
    }
    if (!job.empty()) {
        Lane *lane = &s.IdleLane(impl_);
        s.Post(*lane, std::move(job));
        s.Wake(*lane, lock);
        // The labels of a new scan meanwhile, with the mutex free for the
        // reader.
        if (s.unlabelled) {
            lock.unlock();
            s.Label();
            lock.lock();
        }
        while (lane->hasJob) {
            const std::int64_t deadline = lane->startedMs + bound;
            s.done.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(1, deadline - NowMs())));
            if (!lane->hasJob) break;
            if (NowMs() < lane->startedMs + bound) continue;
            if (lane->current == kNone) {
                lane->startedMs = NowMs();  // between two chips: not one chip's time
                continue;
            }
            // The chip being read does not answer: its reader is left to
            // it, the chips after it go to another reader.
            lane->abandoned = true;
            std::vector<std::size_t> rest(lane->job.begin() + static_cast<std::ptrdiff_t>(lane->next),
                                          lane->job.end());
            lane->job.resize(lane->next);
            if (rest.empty()) break;
            lane = &s.IdleLane(impl_);
            s.Post(*lane, std::move(rest));
            s.Wake(*lane, lock);
        }
    }

    if (s.unlabelled) s.Label();

    // The reading.
    std::size_t features = 0;
    for (const ChipState &c : s.chips) features += c.features.size();
    reading.chips.reserve(s.chips.size());
    reading.sensors.reserve(features);
    for (std::size_t i = 0; i < s.chips.size(); ++i) {
        ChipState &c = s.chips[i];
        if (!readable[i]) continue;
        const bool fresh = c.doneGeneration == generation;
        // A chip whose every reading failed with the kernel's error is
        // gone (its files vanished): libsensors scans again.
        bool anyThere = false;
        for (const Feature &f : c.features) {
            if (!fresh || c.errors[f.input] != -SENSORS_ERR_KERNEL) anyThere = true;
        }
        if (!c.features.empty() && !anyThere) {
            s.rescan = true;
            continue;
        }
        const std::size_t chipIndex = reading.chips.size();
        reading.chips.push_back(c.info);
        if (!fresh) {
            if (!c.lateSaid) {
                c.lateSaid = true;
                reading.messages.push_back(c.info.name + " (" + c.info.key + ") did not answer within " +
                                           std::to_string(bound) + " ms; its sensors are late");
            }
        } else if (c.lateSaid) {
            c.lateSaid = false;
            reading.messages.push_back(c.info.name + " (" + c.info.key + ") answers again");
        }
        std::vector<std::string> failed, back;
        for (const Feature &f : c.features) {
            SensorSample sample;
            sample.chip = chipIndex;
            sample.feature = f.name;
            sample.kind = f.kind;
            sample.label = f.label;
            sample.inputFile = c.files[f.input];
            if (!fresh) {
                sample.status = ReadStatus::Late;
                sample.failure = "no answer within " + std::to_string(bound) + " ms";
                reading.sensors.push_back(std::move(sample));
                continue;
            }
            const int error = c.errors[f.input];
            if (error != 0) {
                sample.status = ReadStatus::Failed;
                sample.failure = std::string("cannot be read: ") + sensors_strerror(error);
                auto said = c.failing.find(f.name);
                if (said == c.failing.end() || said->second != sample.failure) {
                    c.failing[f.name] = sample.failure;
                    failed.push_back(f.name + (f.label != f.name ? " (" + f.label + ")" : "") + ": " +
                                     sensors_strerror(error));
                }
            } else {
                sample.value = c.values[f.input];
                if (c.failing.erase(f.name) > 0) back.push_back(f.name);
            }
            for (const auto &[at, field] : f.limits) {
                if (c.errors[at] == 0) sample.limits.*field = c.values[at];
            }
            for (const auto &[at, flag] : f.alarms) {
                if (c.errors[at] != 0) continue;
                sample.alarmsKnown |= flag;
                if (c.values[at] != 0) sample.alarms |= flag;
            }
            reading.sensors.push_back(std::move(sample));
        }
        auto list = [](const std::vector<std::string> &items) {
            std::string text;
            for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
            return text;
        };
        if (!failed.empty()) {
            reading.messages.push_back(c.info.name + " (" + c.info.directory +
                                       "): sensors that cannot be read: " + list(failed));
        }
        if (!back.empty()) {
            reading.messages.push_back(c.info.name + ": read again: " + list(back));
        }
    }
    reading.messages.insert(reading.messages.begin(), s.pending.begin(), s.pending.end());
    s.pending.clear();
    return reading;
}

std::vector<KernelSource::ReadItem> KernelSource::ReadItems() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<ReadItem> items;
    for (const ChipState &c : impl_->chips) {
        std::vector<bool> limit(c.files.size(), false);
        for (const Feature &f : c.features) {
            for (const auto &[at, field] : f.limits) limit[at] = true;
        }
        for (std::size_t i = 0; i < c.files.size(); ++i) items.push_back({c.info.name, c.files[i], limit[i]});
    }
    return items;
}

}  // namespace corvane::sensors
