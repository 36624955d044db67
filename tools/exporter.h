// corvsense as a Prometheus exporter: one loop on the calling thread reads
// the chip once a second and swaps in each complete reading's exposition,
// formatted once; an HTTP server (metrics_server.h, on a thread of its own)
// answers GET /metrics with the latest text, so no request ever waits for
// the chip; with a textfile
// directory, each reading is also written there as corvane.prom, atomically,
// for node_exporter's textfile collector.
//
// A reading that fails (the driver image refused requests, a kernel sensor
// could not be read, the library left an error code, or the chip is not
// identified again after it) is not served: the last good one stays, the failure
// counter rises and corvane_up turns 0 until a reading succeeds again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chip_reader.h"
#include "corvane/result.h"
#include "format_prometheus.h"
#include "listen_address.h"
#include "user_limits.h"

namespace corvsense {

class MetricsServer;

inline constexpr const char *kTextfileName = "corvane.prom";

struct ExporterOptions {
    std::optional<ListenAddress> listen;
    std::string textfileDirectory;  // empty: no textfile
    // Publish node_hwmon_* also for the kernel source (node_exporter on the
    // same host publishes those chips already).
    bool hwmonNames = false;
};

// Exit statuses of the exporter's own failures.
inline constexpr int kExitUnavailable = 69;  // Listen failed: the address cannot be bound
inline constexpr int kExitCannotCreate = 73;  // the textfile cannot be written

class Exporter {
public:
    // `user`: the panel over the user's limits, or nullptr without them.
    Exporter(ExporterOptions options, std::unique_ptr<UserLimits> user);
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

    // Serves and reads until a stop request; the HTTP server has stopped
    // when it returns. Never closes the device (the caller does).
    void Run(ChipReader &reader);

    // The exposition of the latest reading, as GET /metrics answers it.
    std::string Metrics() const;

private:
    struct Published;
    // Formats a reading's exposition once; every scrape until the next
    // reading is answered with that same text.
    void Publish(const Published &published);
    std::string Format(const Published &published) const;
    std::shared_ptr<const std::string> LatestText() const;
    // Writes the latest exposition to the textfile; failures are said once.
    void WriteTextfile();
    void Say(const std::string &line);

    ExporterOptions options_;
    std::unique_ptr<UserLimits> user_;
    std::unique_ptr<MetricsServer> server_;
    int boundPort_ = -1;
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> latestText_;  // the latest reading's exposition
    std::string textfileProblem_;  // the last write failure reported
};

}  // namespace corvsense
