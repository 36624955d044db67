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
//     body is refused too, and the connection closed.
//
// Connections are kept alive between requests (ServerLimits::keepAlive):
// the deadline then counts from the end of the last answer, so a scraper
// asking again within it reuses its connection, and a connection that
// idles or trickles is shut down all the same.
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
    // From accept (or the end of the connection's last answer) to the last
    // byte of the answer.
    std::chrono::milliseconds requestDeadline{3000};
    // Whether a connection stays open for the next request; false: one
    // request per connection.
    bool keepAlive = true;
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
    void Answered(MHD_Connection *connection);
    void Closed(void *context);

    friend struct ServerCallbacks;  // the library's callbacks (metrics_server.cpp)

    LatestText latest_;
    ServerLimits limits_;
    unsigned keepOpen_ = 0;  // beyond this many, a new connection drops the oldest
    MHD_Daemon *daemon_ = nullptr;
    int port_ = -1;
    int wake_ = -1;  // eventfd: Stop's wake-up of the serving thread
    std::thread thread_;
    // Open connections by the order of their deadlines (the time they were
    // accepted or last answered, oldest first), each the connection's
    // context in the library; touched only by the serving thread, from
    // inside the library's calls.
    std::map<std::uint64_t, std::unique_ptr<Open>> open_;
    std::size_t live_ = 0;  // open and not dropped
    std::uint64_t nextOpen_ = 1;
};

}  // namespace corvsense
