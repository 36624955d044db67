// corvsense as a Prometheus exporter over the sensor set.
//
// It reads on demand: a scrape (GET /metrics, on the HTTP server's thread,
// metrics_server.h) reads the sensors when the served reading is older
// than the interval (default 1 s) and otherwise answers with that
// reading's exposition, formatted once. An exporter nobody scrapes reads
// nothing; fifty scrapers cost one reading a second. With a textfile
// directory, the main thread reads once per interval and writes
// corvane.prom there, atomically, for node_exporter's textfile collector.
//
// A reading that fails as a whole (the chain's chip busy, the driver image
// refused requests, the library reported a failed call) is not served: the
// last good one stays, the failure counter rises and corvane_up turns 0
// until a reading succeeds again. A sensor that fails marks only itself
// (corvane_sensor_fault).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvane/result.h"
#include "format_prometheus.h"
#include "listen_address.h"
#include "metrics_server.h"
#include "sensor_set.h"
#include "source_choice.h"

namespace corvsense {

inline constexpr const char *kTextfileName = "corvane.prom";

struct ExporterOptions {
    std::optional<ListenAddress> listen;
    std::string textfileDirectory;  // empty: no textfile
    // Publish the node_hwmon_* series (false where node_exporter on the
    // same host publishes the same chips).
    bool hwmonNames = true;
    std::int64_t intervalMs = 1000;
    ServerLimits server;
};

// Exit statuses of the exporter's own failures.
inline constexpr int kExitUnavailable = 69;  // Listen failed: the address cannot be bound
inline constexpr int kExitCannotCreate = 73;  // the textfile cannot be written

class Exporter {
public:
    explicit Exporter(ExporterOptions options);
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    // Binds the listening address (with --listen), or why not.
    corvane::Result<void> Listen();
    // Writes the textfile's first version, no reading yet (with a textfile
    // directory), or why not.
    corvane::Result<void> WriteFirstTextfile();
    // The address bound (the port chosen when 0 was asked for).
    std::string ListeningOn() const;

    // What it reads: the set over the source chosen (after Listen and
    // WriteFirstTextfile, so a bad address or directory ends the program
    // before any source is opened).
    void Attach(std::unique_ptr<corvane::sensors::SensorSet> set, corvane::sensors::SourceChoice choice);

    // Serves (and with a textfile, reads once per interval) until a stop
    // request; the HTTP server has stopped when it returns. After Attach.
    void Run();

    // What GET /metrics answers: the exposition of a reading younger than
    // the interval, read now when there is none.
    std::shared_ptr<const std::string> Scrape();

    // The exposition served now, without reading.
    std::string Metrics() const;

private:
    // Reads now and formats the exposition once. With the mutex held.
    void ReadLocked();
    std::shared_ptr<const std::string> FormatLocked() const;
    // Writes the latest exposition to the textfile; failures are said once.
    void WriteTextfile();
    void Say(const std::string &line);

    ExporterOptions options_;
    std::unique_ptr<corvane::sensors::SensorSet> set_;
    corvane::sensors::SourceChoice choice_;
    std::unique_ptr<MetricsServer> server_;
    int boundPort_ = -1;
    mutable std::mutex mutex_;  // the set, the state and the text
    ExporterState state_;
    std::optional<std::int64_t> readMs_;  // when the served text's reading was taken (steady ms)
    std::shared_ptr<const std::string> text_;
    std::string problemSaid_;     // the last reading failure said
    std::string textfileProblem_;  // the last write failure said
};

}  // namespace corvsense
