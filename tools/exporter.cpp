#include "exporter.h"

#include <chrono>
#include <cstdio>

#include "metrics_server.h"
#include "valid_utf8.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"

namespace corvsense {

namespace {

// The limit registers are read with every this many good readings; in
// between the last ones read are kept (they change only when written).
constexpr int kLimitsEvery = 10;
constexpr std::uint32_t kReadIntervalMs = 1000;

// Whether a reading that came back is the chip's, or why not.
// `failedBefore`: the driver image's count of refused requests before it.
corvane::Result<void> ChipsOwn(const Snapshot &s, std::uint64_t failedBefore) {
    if (!s.source) return corvane::Ok();
    if (const auto problem = genport::ReadingProblem(*s.source, failedBefore))
        return corvane::Fail(*problem);
    return corvane::Ok();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct Exporter::Published {
    std::optional<Snapshot> snapshot;
    ChannelNames names;
    std::optional<std::vector<UserRow>> user;
    ExporterState state;
};

Exporter::Exporter(ExporterOptions options, std::unique_ptr<UserLimits> user)
    : options_(std::move(options)), user_(std::move(user)) {
    Publish(Published{});
}

Exporter::~Exporter() = default;

// Said lines name sensors (the journal keeps them): valid UTF-8 too.
void Exporter::Say(const std::string &line) {
    std::fprintf(stderr, "corvsense: %s\n", unicode::ValidUtf8(line).c_str());
}

corvane::Result<void> Exporter::Listen() {
    if (!options_.listen) return corvane::Ok();
    const ListenAddress &address = *options_.listen;
    server_ = std::make_unique<MetricsServer>([this] { return LatestText(); });
    if (const corvane::Result<void> listening = server_->Listen(address); !listening) {
        server_.reset();
        return corvane::Fail("cannot listen on " + ListenAddressText(address) + ": " +
                             listening.error());
    }
    boundPort_ = server_->Port();
    return corvane::Ok();
}

corvane::Result<void> Exporter::WriteFirstTextfile() {
    if (options_.textfileDirectory.empty()) return corvane::Ok();
    const std::string path = options_.textfileDirectory + "/" + kTextfileName;
    std::string reason;
    if (!platform::ReplaceFileAtomically(path, Metrics(), &reason))
        return corvane::Fail("cannot write " + path + ": " + reason);
    return corvane::Ok();
}

std::string Exporter::ListeningOn() const {
    if (!options_.listen || boundPort_ < 0) return {};
    return ListenAddressText(ListenAddress{options_.listen->host, boundPort_});
}

std::string Exporter::Format(const Published &published) const {
    Exposition exposition;
    if (published.snapshot) {
        exposition.snapshot = &*published.snapshot;
        exposition.names = &published.names;
    }
    if (published.user) exposition.user = &*published.user;
    exposition.state = published.state;
    const bool kernel = published.snapshot && published.state.source == "kernel";
    exposition.hwmonSeries = !kernel || options_.hwmonNames;
    return FormatPrometheus(exposition);
}

void Exporter::Publish(const Published &published) {
    auto text = std::make_shared<const std::string>(Format(published));
    const std::lock_guard<std::mutex> lock(mutex_);
    latestText_ = std::move(text);
}

std::shared_ptr<const std::string> Exporter::LatestText() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return latestText_;
}

std::string Exporter::Metrics() const { return *LatestText(); }

void Exporter::WriteTextfile() {
    if (options_.textfileDirectory.empty()) return;
    const std::string path = options_.textfileDirectory + "/" + kTextfileName;
    std::string reason;
    const bool written = platform::ReplaceFileAtomically(path, Metrics(), &reason);
    // Each change is said once: a failure, and the first success after it.
    if (!written && reason != textfileProblem_) {
        Say("cannot write " + path + ": " + reason);
    } else if (written && !textfileProblem_.empty()) {
        Say("writing " + path + " again");
    }
    textfileProblem_ = written ? std::string() : reason;
}

void Exporter::Run(ChipReader &reader) {
    if (server_) platform::StartThreadsDeafToStopRequests([this] { server_->Start(); });

    Published current;
    std::uint64_t failedBefore = 0;
    int goodSinceLimits = 0;
    std::string problemSaid;
    platform::Clock &clock = platform::SystemClock();
    std::uint64_t next = clock.NowMilliseconds();
    while (!platform::StopRequested()) {
        const auto start = std::chrono::steady_clock::now();
        const bool keepLimits = current.snapshot && goodSinceLimits < kLimitsEvery;
        Snapshot snapshot;
        // Why this reading is not served; the first answer that says so.
        corvane::Result<void> verdict = corvane::Ok();
        if (!reader.IsOpen()) {
            // Started while the chip was busy: opened once it is free.
            verdict = reader.Open();
        }
        if (reader.IsOpen()) {
            if (!reader.Read(&snapshot, keepLimits ? &*current.snapshot : nullptr)) break;
            // What the library says whatever the source (the real ports
            // describe nothing), and what the driver image says about it all;
            // a reading that could not get the chip in time says so.
            const corvane::Result<void> answer = reader.Recheck(&snapshot);
            verdict = ChipsOwn(snapshot, failedBefore);
            if (verdict) verdict = answer;
        }
        const double seconds = SecondsSince(start);
        ++current.state.reads;
        if (snapshot.source) failedBefore = snapshot.source->failedRequests;
        if (!verdict) {
            ++current.state.failures;
            current.state.up = false;
            if (verdict.error() != problemSaid) {
                Say("reading failed: " + verdict.error() +
                    (current.snapshot ? "; serving the last good reading" : ""));
                problemSaid = verdict.error();
            }
        } else {
            if (!problemSaid.empty()) Say("reading again");
            problemSaid.clear();
            goodSinceLimits = keepLimits ? goodSinceLimits + 1 : 1;
            current.state.up = true;
            current.state.readSeconds = seconds;
            current.state.source = SourceKind(snapshot);
            current.names = NameChannels(snapshot);
            if (user_) {
                user_->Judge(snapshot);
                current.user = user_->Rows();
            }
            current.snapshot = std::move(snapshot);
        }
        Publish(current);
        WriteTextfile();

        // One reading a second; one that took longer starts the next at once.
        next += kReadIntervalMs;
        const std::uint64_t now = clock.NowMilliseconds();
        if (now > next) next = now;
        platform::SleepUnlessStopRequested(static_cast<std::uint32_t>(next - now));
    }

    if (server_) server_->Stop();
}

}  // namespace corvsense
