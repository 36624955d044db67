#include "metrics_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>

namespace corvsense {

namespace {

// libmicrohttpd, loaded when the first server listens: a program that only
// reads once (a table, --check) never maps it and the TLS libraries it
// brings, which cost more than its whole reading. By its soname from the
// system's library path, as the dynamic linker would take it.
struct Microhttpd {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_run) run = nullptr;
    decltype(&MHD_get_timeout) get_timeout = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_get_connection_info) get_connection_info = nullptr;
    decltype(&MHD_lookup_connection_value) lookup_connection_value = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_create_response_from_buffer_with_free_callback_cls)
        create_response_from_buffer_with_free_callback_cls = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
};

Microhttpd g_mhd;
std::string g_mhdProblem;

// The library's functions, bound once; false with *why when it cannot be.
bool LoadMicrohttpd(std::string *why) {
    static std::once_flag once;
    std::call_once(once, [] {
        void *handle = ::dlopen(CORVANE_MICROHTTPD_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char *error = ::dlerror();
            g_mhdProblem = std::string("cannot load " CORVANE_MICROHTTPD_SONAME) + (error ? ": " + std::string(error) : "");
            return;
        }
        const auto bind = [&](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
            if (slot == nullptr && g_mhdProblem.empty())
                g_mhdProblem = std::string(CORVANE_MICROHTTPD_SONAME " lacks the function ") + name;
        };
        bind(g_mhd.start_daemon, "MHD_start_daemon");
        bind(g_mhd.stop_daemon, "MHD_stop_daemon");
        bind(g_mhd.run, "MHD_run");
        bind(g_mhd.get_timeout, "MHD_get_timeout");
        bind(g_mhd.get_daemon_info, "MHD_get_daemon_info");
        bind(g_mhd.get_connection_info, "MHD_get_connection_info");
        bind(g_mhd.lookup_connection_value, "MHD_lookup_connection_value");
        bind(g_mhd.create_response_from_buffer, "MHD_create_response_from_buffer");
        bind(g_mhd.create_response_from_buffer_with_free_callback_cls,
             "MHD_create_response_from_buffer_with_free_callback_cls");
        bind(g_mhd.add_response_header, "MHD_add_response_header");
        bind(g_mhd.queue_response, "MHD_queue_response");
        bind(g_mhd.destroy_response, "MHD_destroy_response");
    });
    if (!g_mhdProblem.empty() && why != nullptr) *why = g_mhdProblem;
    return g_mhdProblem.empty();
}

using SteadyClock = std::chrono::steady_clock;

constexpr const char *kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char *kPlainType = "text/plain; charset=utf-8";
constexpr std::string_view kHomePage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>corvsense exporter</title>"
    "</head>\n<body><h1>corvsense exporter</h1>\n<p>Hardware-monitoring chip readings for "
    "Prometheus: <a href=\"/metrics\">/metrics</a></p></body></html>\n";
constexpr std::string_view kNotFound = "Not found\n";
constexpr std::string_view kOnlyGet = "Only GET and HEAD are served here\n";
constexpr std::string_view kNoBody = "A request here carries no body\n";

// Files the process needs besides its connections: the standard streams,
// the listening socket, the epoll and wake-up descriptors, the loaded
// libraries, the chip's lock, libsensors' files, the textfile being written.
constexpr rlim_t kOwnFiles = 64;
// Connections shut down by a drop stay open until the library's next round
// closes them: new ones drop the oldest this many below the library's limit,
// so the library never stops accepting because of the limit.
constexpr unsigned kDropMargin = 32;

// The library's answer to a request: the headers every answer carries, then
// queued; false (close the connection) when it cannot be. One request per
// connection (see the header).
MHD_Result Send(MHD_Connection *connection, unsigned status, MHD_Response *response,
                const char *type) {
    if (response == nullptr) return MHD_NO;
    g_mhd.add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    g_mhd.add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = g_mhd.queue_response(connection, status, response);
    g_mhd.destroy_response(response);
    return queued;
}

MHD_Response *Fixed(std::string_view text) {
    // MHD_RESPMEM_PERSISTENT: the library neither copies nor frees it.
    return g_mhd.create_response_from_buffer(text.size(), const_cast<char *>(text.data()),
                                           MHD_RESPMEM_PERSISTENT);
}

void ReleaseText(void *held) { delete static_cast<std::shared_ptr<const std::string> *>(held); }

// The published text as an answer's body, held until the answer is sent.
MHD_Response *Shared(std::shared_ptr<const std::string> text) {
    auto *held = new std::shared_ptr<const std::string>(std::move(text));
    MHD_Response *response = g_mhd.create_response_from_buffer_with_free_callback_cls(
        (*held)->size(), const_cast<char *>((*held)->data()), &ReleaseText, held);
    if (response == nullptr) delete held;
    return response;
}

bool AnnouncesBody(MHD_Connection *connection) {
    const char *length =
        g_mhd.lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char *encoding = g_mhd.lookup_connection_value(connection, MHD_HEADER_KIND,
                                                       MHD_HTTP_HEADER_TRANSFER_ENCODING);
    return encoding != nullptr || (length != nullptr && std::string_view(length) != "0");
}

}  // namespace

struct ServerCallbacks {
    static void Notify(void *server, MHD_Connection *connection, void **context,
                       MHD_ConnectionNotificationCode what) {
        auto *self = static_cast<MetricsServer *>(server);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            self->Opened(connection, context);
        } else {
            self->Closed(*context);
        }
    }

    static MHD_Result Answer(void *server, MHD_Connection *connection, const char *url,
                             const char *method, const char * /*version*/,
                             const char * /*upload*/, std::size_t * /*uploadSize*/,
                             void **requestContext) {
        // Every request is answered at the first call, as soon as its headers
        // are in. A second call would bring body bytes: close instead of
        // reading them.
        if (*requestContext != nullptr) return MHD_NO;
        *requestContext = connection;
        auto *self = static_cast<MetricsServer *>(server);
        const std::string_view verb(method);
        const std::string_view path(url);
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
            MHD_Response *refusal = Fixed(kOnlyGet);
            if (refusal != nullptr) g_mhd.add_response_header(refusal, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
            return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, refusal, kPlainType);
        }
        if (AnnouncesBody(connection))
            return Send(connection, MHD_HTTP_BAD_REQUEST, Fixed(kNoBody), kPlainType);
        if (path == "/metrics") return Send(connection, MHD_HTTP_OK, Shared(self->latest_()), kMetricsType);
        if (path == "/") return Send(connection, MHD_HTTP_OK, Fixed(kHomePage), "text/html; charset=utf-8");
        return Send(connection, MHD_HTTP_NOT_FOUND, Fixed(kNotFound), kPlainType);
    }
};

MetricsServer::MetricsServer(LatestText latest, ServerLimits limits)
    : latest_(std::move(latest)), limits_(limits) {}

MetricsServer::~MetricsServer() { Stop(); }

corvane::Result<void> MetricsServer::Listen(const ListenAddress &address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (std::string why; !LoadMicrohttpd(&why)) return corvane::Fail(why);
    if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return corvane::Fail(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    int listening = -1;
    int problem = 0;
    for (const addrinfo *a = found; a != nullptr && listening < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                a->ai_protocol);
        if (fd < 0) {
            problem = errno;
            continue;
        }
        // A restart may bind over its predecessor's lingering connections
        // (SO_REUSEADDR), never beside another listener (no SO_REUSEPORT).
        const int yes = 1, no = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // [::] takes IPv4 clients too, as every address of the machine.
        if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listening = fd;
        } else {
            problem = errno;
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (listening < 0)
        return corvane::Fail(problem != 0 ? std::strerror(problem)
                                          : "the address cannot be resolved or bound");
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listening, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
        port_ = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
    }

    // Every connection is a file: fewer when the process may open fewer.
    rlimit files{};
    rlim_t usable = limits_.connections;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        usable = files.rlim_cur > kOwnFiles + kDropMargin ? files.rlim_cur - kOwnFiles : kDropMargin + 1;
    const auto connections = static_cast<unsigned>(std::min<rlim_t>(limits_.connections, usable));
    keepOpen_ = connections > kDropMargin ? connections - kDropMargin : 1;

    const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(
        limits_.requestDeadline + std::chrono::milliseconds(999));
    // External polling over epoll on the serving thread (Serve): the library
    // starts no thread of its own, and while that thread runs every call
    // into the library and every callback is on it.
    daemon_ = g_mhd.start_daemon(
        MHD_USE_EPOLL, 0, nullptr, nullptr, &ServerCallbacks::Answer, this,
        MHD_OPTION_LISTEN_SOCKET, listening,
        MHD_OPTION_CONNECTION_LIMIT, connections,
        // The library's own timeout counts from the last byte received: a
        // backstop behind the whole-request deadline kept here.
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(deadline.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory,
        MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::Notify, this,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        ::close(listening);
        return corvane::Fail("the HTTP server library could not start");
    }
    return corvane::Ok();
}

void MetricsServer::Start() {
    if (daemon_ == nullptr || thread_.joinable()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Serve(); });
}

void MetricsServer::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (daemon_ != nullptr) {
        g_mhd.stop_daemon(daemon_);  // closes every connection and the listening socket
        daemon_ = nullptr;
        open_.clear();
        live_ = 0;
    }
    if (wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

void MetricsServer::Serve() {
    const MHD_DaemonInfo *info = g_mhd.get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    pollfd watched[2] = {{info != nullptr ? info->epoll_fd : -1, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (true) {
        const int ready = ::poll(watched, 2, WaitMilliseconds());
        if (ready < 0 && errno != EINTR) break;
        if ((watched[1].revents & POLLIN) != 0) break;
        g_mhd.run(daemon_);
        DropOverdue();
    }
}

int MetricsServer::WaitMilliseconds() const {
    long long wait = -1;  // until something happens
    MHD_UNSIGNED_LONG_LONG library = 0;
    if (g_mhd.get_timeout(daemon_, &library) == MHD_YES)
        wait = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(library, INT_MAX));
    // Deadlines fall in the map's order.
    for (const auto &[order, open] : open_) {
        if (open->dropped) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(open->deadline - SteadyClock::now());
        const long long due = std::max<long long>(0, left.count());
        wait = wait < 0 ? due : std::min(wait, due);
        break;
    }
    return static_cast<int>(std::min<long long>(wait, INT_MAX));
}

void MetricsServer::Drop(Open &open) {
    // The library sees the end of the stream in its next round and closes
    // the connection there (a notice of it erases the entry).
    if (open.dropped) return;
    if (open.fd >= 0) ::shutdown(open.fd, SHUT_RDWR);
    open.dropped = true;
    --live_;
}

void MetricsServer::DropOverdue() {
    const auto now = SteadyClock::now();
    for (auto &[order, open] : open_) {
        if (open->deadline > now) break;
        Drop(*open);
    }
}

void MetricsServer::Opened(MHD_Connection *connection, void **context) {
    const MHD_ConnectionInfo *info = g_mhd.get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const std::uint64_t order = nextOpen_++;
    auto open = std::make_unique<Open>(Open{info != nullptr ? info->connect_fd : -1, order,
                                            SteadyClock::now() + limits_.requestDeadline, false});
    *context = open.get();
    open_.emplace(order, std::move(open));
    ++live_;
    // Full: the oldest connection (the nearest its deadline) makes room.
    if (live_ <= keepOpen_) return;
    for (auto &[key, other] : open_) {
        if (!other->dropped) {
            Drop(*other);
            break;
        }
    }
}

void MetricsServer::Closed(void *context) {
    if (context == nullptr) return;
    const auto found = open_.find(static_cast<Open *>(context)->order);
    if (found == open_.end()) return;
    if (!found->second->dropped) --live_;
    open_.erase(found);
}

}  // namespace corvsense
