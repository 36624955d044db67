#include "exporter.h"

#include <chrono>
#include <cstdio>

#include "valid_utf8.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"

namespace corvsense {

namespace {

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Exporter::Exporter(ExporterOptions options) : options_(std::move(options)) { text_ = FormatLocked(); }

void Exporter::Attach(std::unique_ptr<corvane::sensors::SensorSet> set,
                      corvane::sensors::SourceChoice choice) {
    const std::lock_guard<std::mutex> lock(mutex_);
    set_ = std::move(set);
    choice_ = std::move(choice);
}

Exporter::~Exporter() = default;

// Said lines name sensors (the journal keeps them): valid UTF-8 too.
void Exporter::Say(const std::string &line) {
    std::fprintf(stderr, "corvsense: %s\n", unicode::ValidUtf8(line).c_str());
}

corvane::Result<void> Exporter::Listen() {
    if (!options_.listen) return corvane::Ok();
    const ListenAddress &address = *options_.listen;
    server_ = std::make_unique<MetricsServer>([this] { return Scrape(); }, options_.server);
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

std::shared_ptr<const std::string> Exporter::FormatLocked() const {
    Exposition e;
    e.state = state_;
    e.hwmonSeries = options_.hwmonNames;
    // Before its first reading the exporter serves only its own state.
    if (!set_ || state_.reads == 0) return std::make_shared<const std::string>(FormatPrometheus(e));
    e.set = set_.get();
    e.source = std::string(set_->Origin());
    e.sourceLine = corvane::sensors::SourceLine(choice_, set_->Origin(), set_->Summary());
    e.chosenBy = choice_.chosenBy;
    return std::make_shared<const std::string>(FormatPrometheus(e));
}

void Exporter::ReadLocked() {
    if (!set_) return;
    const auto wall = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    set_->ReadNow();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string &line : set_->TakeMessages()) Say(line);
    ++state_.reads;
    const std::string &failure = set_->ReadFailure();
    if (!failure.empty()) {
        ++state_.failures;
        state_.up = false;
        if (failure != problemSaid_) {
            Say("reading failed: " + failure +
                (set_->HasGoodReading() ? "; serving the last good reading" : ""));
            problemSaid_ = failure;
        }
    } else {
        if (!problemSaid_.empty()) Say("reading again");
        problemSaid_.clear();
        state_.up = true;
        state_.readSeconds = seconds;
        state_.readAt = wall;
    }
    readMs_ = SteadyMs();
    text_ = FormatLocked();
}

std::shared_ptr<const std::string> Exporter::Scrape() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (set_ && (!readMs_ || SteadyMs() - *readMs_ >= options_.intervalMs)) ReadLocked();
    return text_;
}

std::string Exporter::Metrics() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return *text_;
}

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

void Exporter::Run() {
    if (server_) platform::StartThreadsDeafToStopRequests([this] { server_->Start(); });

    platform::Clock &clock = platform::SystemClock();
    const auto interval = static_cast<std::uint64_t>(options_.intervalMs);
    std::uint64_t next = clock.NowMilliseconds();
    while (!platform::StopRequested()) {
        if (!options_.textfileDirectory.empty()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // A scrape that read a moment ago serves the textfile too.
                if (!readMs_ || SteadyMs() - *readMs_ >= options_.intervalMs - 50) ReadLocked();
            }
            WriteTextfile();
            // One reading an interval; one that took longer starts the next at once.
            next += interval;
            const std::uint64_t now = clock.NowMilliseconds();
            if (now > next) next = now;
            platform::SleepUnlessStopRequested(static_cast<std::uint32_t>(next - now));
        } else {
            // Only scrapes read: the main thread waits for the stop request.
            platform::SleepUnlessStopRequested(60000);
        }
    }

    if (server_) server_->Stop();
}

}  // namespace corvsense
