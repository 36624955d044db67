#include "exporter.h"

#include <sys/socket.h>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"

namespace corvsense {

namespace {

constexpr const char *kContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char *kHomePage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>corvsense exporter</title>"
    "</head>\n<body><h1>corvsense exporter</h1>\n<p>Hardware-monitoring chip readings for "
    "Prometheus: <a href=\"/metrics\">/metrics</a></p></body></html>\n";
// Requests are served by this many threads; each formats in microseconds.
constexpr std::size_t kServerThreads = 4;
// The limit registers are read with every this many good readings; in
// between the last ones read are kept (they change only when written).
constexpr int kLimitsEvery = 10;
constexpr std::uint32_t kReadIntervalMs = 1000;

// Why a reading that came back is not the chip's, or nullopt when it is.
// `failedBefore`: the driver image's count of refused requests before it.
std::optional<std::string> ReadingProblem(const Snapshot &s, std::uint64_t failedBefore) {
    if (!s.source) return std::nullopt;
    if (s.source->failedRequests > failedBefore) {
        return "the device refused " + std::to_string(s.source->failedRequests - failedBefore) +
               " requests";
    }
    for (const genport::DescribedInput &input : s.source->inputs) {
        if (input.note.rfind("not read:", 0) == 0)
            return "the kernel sensor " + input.feature + " (" + input.key + ") " + input.note;
    }
    return std::nullopt;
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

Exporter::~Exporter() {
    if (serverThread_.joinable()) {
        server_->stop();
        serverThread_.join();
    }
}

void Exporter::Say(const std::string &line) { std::fprintf(stderr, "corvsense: %s\n", line.c_str()); }

bool Exporter::Prepare(std::string *error, int *status) {
    if (options_.listen) {
        const ListenAddress &address = *options_.listen;
        server_ = std::make_unique<httplib::Server>();
        server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        // One request per connection: the library waits for a kept-alive
        // connection's next request by polling it every 10 ms, holding one of
        // the few threads meanwhile, while a scraper asks once every few
        // seconds. A new connection on each scrape costs far less.
        server_->set_keep_alive_max_count(1);
        server_->set_payload_max_length(4096);  // requests carry no body
        // The library's own socket options share the port (SO_REUSEPORT),
        // so a second exporter would bind beside the first and take half
        // of its scrapes. Only a restart's lingering connections may be
        // bound over (SO_REUSEADDR): a port another listener holds is
        // refused.
        server_->set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_->Get("/metrics", [this](const httplib::Request &, httplib::Response &response) {
            // Sent as it is: the library would compress a body for every
            // client that accepts it, costing each scrape many times what
            // formatting it does; a scrape of about 12 kB needs no compression.
            std::shared_ptr<const std::string> text = LatestText();
            response.set_content_provider(
                text->size(), kContentType,
                [text](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    return sink.write(text->data() + offset, length);
                });
        });
        server_->Get("/", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(kHomePage, "text/html; charset=utf-8");
        });
        errno = 0;
        boundPort_ = address.port == 0 ? server_->bind_to_any_port(address.host)
                                       : (server_->bind_to_port(address.host, address.port)
                                              ? address.port
                                              : -1);
        if (boundPort_ < 0) {
            const int code = errno;
            *error = "cannot listen on " + ListenAddressText(address) +
                     (code != 0 ? std::string(": ") + std::strerror(code)
                                : std::string(": the address cannot be resolved or bound"));
            *status = kExitUnavailable;
            return false;
        }
    }
    if (!options_.textfileDirectory.empty()) {
        const std::string path = options_.textfileDirectory + "/" + kTextfileName;
        std::string reason;
        if (!platform::ReplaceFileAtomically(path, Metrics(), &reason)) {
            *error = "cannot write " + path + ": " + reason;
            *status = kExitCannotCreate;
            return false;
        }
    }
    return true;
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
    if (server_) {
        platform::StartThreadsDeafToStopRequests([this] {
            serverThread_ = std::thread([this] {
                server_->listen_after_bind();
                serverDone_ = true;
            });
        });
    }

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
        std::optional<std::string> problem;
        ChipReader::Failure failure;
        if (!reader.IsOpen() && !reader.Open(&failure)) {
            // Started while the chip was busy: opened once it is free.
            problem = failure.message;
        } else {
            if (!reader.Read(&snapshot, keepLimits ? &*current.snapshot : nullptr)) break;
            // What the library says whatever the source (the real ports
            // describe nothing), and what the driver image says about it all;
            // a reading that could not get the chip in time says so.
            const std::optional<std::string> answer = reader.Recheck(&snapshot);
            problem = ReadingProblem(snapshot, failedBefore);
            if (!problem) problem = answer;
        }
        const double seconds = SecondsSince(start);
        ++current.state.reads;
        if (snapshot.source) failedBefore = snapshot.source->failedRequests;
        if (problem) {
            ++current.state.failures;
            current.state.up = false;
            if (*problem != problemSaid) {
                Say("reading failed: " + *problem +
                    (current.snapshot ? "; serving the last good reading" : ""));
                problemSaid = *problem;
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

    if (server_) {
        // stop() only reaches a server that is running: ask until it ended.
        while (!serverDone_) {
            server_->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        serverThread_.join();
    }
}

}  // namespace corvsense
