// The exporter's HTTP server: libmicrohttpd (Debian's libmicrohttpd-dev)
// driven by one thread of its own over epoll, bounded against the clients a
// scraper's port meets besides scrapers:
//
//   - many connections: at most a fixed number are open at once (fewer
//     when the process may open fewer files); when that many are open, each
//     new one drops the oldest, so a flood of idle connections never keeps
//     a scrape waiting in the listen queue;
//   - slow ones: every connection has a whole-request deadline from its
//     accept, however it trickles its bytes, after which it is shut down;
//   - large ones: each connection has a fixed memory pool (request line and
//     headers beyond it are refused by the library), GET and HEAD are the
//     only methods and are answered, like any refusal, as soon as the
//     headers are in, before any body is read; a request that announces a
//     body is refused too. One request per connection.
//
// One request per connection, not kept alive: measured against a server
// that kept connections alive (bench/exporter_load, 50 scrapers a second on
// 127.0.0.1), the exporter's CPU was the same to a few percent (0.519 s
// against 0.540 s kept alive, over 4 x 15 s) and so was the latency, since
// a scrape costs its reading, not its connection; closing keeps the
// whole-request deadline from accept and never holds a place for an idle
// kept-alive connection. A scraper across a network pays one handshake a
// scrape.
//
// Answers: GET/HEAD /metrics with the text the scrape callback gives (never
// copied: the response holds the shared text until it is sent), / with a
// short page, other paths 404, other methods 405.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "listen_address.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace corvsense {

// The server's bounds; the defaults are the exporter's.
struct ServerLimits {
    // Connections open at once, before the file limit lowers it.
    unsigned connections = 900;
    // From accept to the last byte of the answer.
    std::chrono::milliseconds requestDeadline{3000};
    // The library's pool per connection: request line, headers, the
    // answer's headers.
    std::size_t connectionMemory = 16 * 1024;
};

class MetricsServer {
public:
    // The text a GET /metrics answers with; called on the serving thread.
    using LatestText = std::function<std::shared_ptr<const std::string>()>;

    explicit MetricsServer(LatestText latest, ServerLimits limits = ServerLimits());
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Binds and listens on `address` (a port another listener holds is
    // refused: no SO_REUSEPORT), or why not (strerror's text or the
    // resolver's).
    corvane::Result<void> Listen(const ListenAddress &address);
    // The port bound (the one chosen when 0 was asked for).
    int Port() const { return port_; }

    // Starts the serving thread (after Listen).
    void Start();
    // Ends the serving thread, closes every connection and the listening
    // socket. Also done by the destructor.
    void Stop();

private:
    struct Open {
        int fd;
        std::uint64_t order;  // its place in open_
        std::chrono::steady_clock::time_point deadline;
        bool dropped;  // shut down here; the library closes it next
    };

    void Serve();
    int WaitMilliseconds() const;
    void Drop(Open &open);
    void DropOverdue();
    void Opened(MHD_Connection *connection, void **context);
    void Closed(void *context);

    friend struct ServerCallbacks;  // the library's callbacks (metrics_server.cpp)

    LatestText latest_;
    ServerLimits limits_;
    unsigned keepOpen_ = 0;  // beyond this many, a new connection drops the oldest
    MHD_Daemon *daemon_ = nullptr;
    int port_ = -1;
    int wake_ = -1;  // eventfd: Stop's wake-up of the serving thread
    std::thread thread_;
    // Open connections by the order they were accepted in (oldest first:
    // their deadlines fall in that order), each the connection's context in
    // the library; touched only by the serving thread, from inside the
    // library's calls.
    std::map<std::uint64_t, std::unique_ptr<Open>> open_;
    std::size_t live_ = 0;  // open and not dropped
    std::uint64_t nextOpen_ = 1;
};

}  // namespace corvsense
