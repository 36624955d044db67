// Load on Prometheus exporters: corvsense --listen and, beside it in the
// same run, node_exporter's hwmon collector on the same sensors.
//
//   exporter_load --corvsense CORVSENSE [--node-exporter NODE_EXPORTER]
//                 [--clients N] [--seconds S] [--interval MS] [--sparse-seconds S]
//                 [--attack] [--simulated]
//
// Each exporter is started on 127.0.0.1 (corvsense reads the kernel's
// sensors, or with --simulated the simulated board; node_exporter only its
// hwmon collector) and measured in phases, the exporters taking turns
// phase by phase so both see the same machine:
//
//   idle     no request for S seconds (default 30): what it costs unasked;
//   paced    N clients (default 50), each scraping once every MS ms (default
//            1000), spread over the interval; each asks to keep its
//            connection alive, as Prometheus does (a server that closes it
//            gets a new one for the next scrape);
//   close    the same asking for one request per connection
//            ("Connection: close"): against a server that keeps connections
//            alive, what that saves;
//   sparse   one client every 15 s for --sparse-seconds (default 120), the
//            usual Prometheus set-up;
//   flat     the N clients back to back;
//   --rounds R: the paced and close phases again, alternating, R times more,
//            for the two totals (what keeping connections alive costs or
//            saves is small beside the reading: one run of each is noise);
//   attacked (corvsense, with --attack) the paced clients while 4 slowloris
//            clients each trickle a request one byte a second and 500 idle
//            connections send nothing, each connecting again when dropped.
//
// For each phase: scrapes, failed scrapes (any answer but a 200 holding the
// exporter's own series, or none within 5 s), latency p50/p99/max, and the
// exporter's CPU time as a share of one core (the scheduler's nanoseconds
// over every thread, /proc/PID/task/*/schedstat, and the kernel's tick
// count beside it). At the end resident memory, and the goals:
//   idle corvsense <= 0.02 % of a core;
//   paced corvsense CPU <= 0.1 x node_exporter's, p99 no worse;
//   sparse corvsense CPU <= node_exporter's;
//   no failed scrape; attacked p99 <= 5 ms; resident memory <= 16 MiB.
// Every exporter is stopped however this ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An exporter process, its standard error in a file, stopped with the object.
class Exporter {
public:
    Exporter(std::string name, std::vector<std::string> args, std::string marker,
             std::vector<std::string> extraEnv = {})
        : name_(std::move(name)), marker_(std::move(marker)), log_("/tmp/exporter_load.XXXXXX") {
        const int fd = mkstemp(log_.data());
        if (fd < 0) throw std::runtime_error("mkstemp");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("CORVANE_BOARD=", 0) != 0) env.push_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~Exporter() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        unlink(log_.c_str());
    }

    const std::string &Name() const { return name_; }
    const std::string &Marker() const { return marker_; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }

    std::string Said() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // CPU seconds so far: the scheduler's run time of every thread (ns),
    // and the kernel's user and system ticks of the process.
    std::pair<double, double> CpuSeconds() const {
        double scheduled = 0;
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        if (DIR *dir = opendir(tasks.c_str())) {
            while (const dirent *entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
                double ns = 0;
                if (in >> ns) scheduled += ns / 1e9;
            }
            closedir(dir);
        }
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return {scheduled, ticks / static_cast<double>(sysconf(_SC_CLK_TCK))};
    }

    // VmRSS and VmHWM in KiB.
    std::pair<long, long> Memory() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        long rss = 0, peak = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
            if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
        }
        return {rss, peak};
    }

private:
    std::string name_, marker_;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = -1;
};

// A TCP connection on 127.0.0.1, closed with the object; connect, send and
// receive give up after `timeoutMs`.
class Connection {
public:
    Connection() = default;
    Connection(int port, int timeoutMs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // also bounds connect
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) Close();
    }
    ~Connection() { Close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Connection(Connection &&other) noexcept : fd_(other.fd_), buffered_(std::move(other.buffered_)) {
        other.fd_ = -1;
    }
    Connection &operator=(Connection &&other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            buffered_ = std::move(other.buffered_);
            other.fd_ = -1;
        }
        return *this;
    }

    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool Send(std::string_view bytes) {
        return Open() && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
    }

    // One HTTP/1.1 answer: its head and body (Content-Length, chunked, or
    // up to the end of the stream); nullopt on a timeout or an error. Sets
    // *closes when the server ends the connection after it.
    std::optional<std::pair<std::string, std::string>> ReadAnswer(bool *closes) {
        std::size_t headEnd;
        while ((headEnd = buffered_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill()) return std::nullopt;
        std::string head = buffered_.substr(0, headEnd + 4);
        buffered_.erase(0, headEnd + 4);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        *closes = lower.find("\r\nconnection: close") != std::string::npos;
        std::string body;
        if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
            const std::size_t length = std::stoul(lower.substr(at + 17));
            while (buffered_.size() < length)
                if (!Fill()) return std::nullopt;
            body = buffered_.substr(0, length);
            buffered_.erase(0, length);
        } else if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
            while (true) {
                std::size_t line;
                while ((line = buffered_.find("\r\n")) == std::string::npos)
                    if (!Fill()) return std::nullopt;
                const std::size_t size = std::stoul(buffered_.substr(0, line), nullptr, 16);
                while (buffered_.size() < line + 2 + size + 2)
                    if (!Fill()) return std::nullopt;
                body.append(buffered_, line + 2, size);
                buffered_.erase(0, line + 2 + size + 2);
                if (size == 0) break;
            }
        } else {
            while (Fill()) {
            }
            body = std::move(buffered_);
            buffered_.clear();
            *closes = true;
        }
        return std::make_pair(std::move(head), std::move(body));
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffered_.clear();
    }

private:
    bool Fill() {
        char buffer[65536];
        const ssize_t got = Open() ? ::recv(fd_, buffer, sizeof buffer, 0) : -1;
        if (got <= 0) return false;
        buffered_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int fd_ = -1;
    std::string buffered_;
};

// A scraping client as Prometheus is one: one connection kept alive from
// scrape to scrape (a new one when the exporter closed it), or a new
// connection per scrape.
class Scraper {
public:
    Scraper(int port, std::string marker, bool keepAlive)
        : port_(port), marker_(std::move(marker)), keepAlive_(keepAlive) {}

    // One scrape: true for a 200 holding the exporter's marker.
    bool Scrape() {
        if (!connection_.Open()) connection_ = Connection(port_, 5000);
        const std::string request =
            std::string("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: exporter_load\r\n"
                        "Accept: text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n") +
            (keepAlive_ ? "" : "Connection: close\r\n") + "\r\n";
        if (!connection_.Send(request)) {
            connection_.Close();
            return false;
        }
        bool closes = false;
        const auto answer = connection_.ReadAnswer(&closes);
        if (!answer || closes || !keepAlive_) connection_.Close();
        return answer && answer->first.rfind("HTTP/1.1 200 ", 0) == 0 &&
               answer->second.find(marker_) != std::string::npos;
    }

private:
    int port_;
    std::string marker_;
    bool keepAlive_;
    Connection connection_;
};

// Clients that hold the exporter's connections without asking anything
// useful, each connecting again when dropped: `slow` connections trickling a
// request one byte a second, `idle` ones sending nothing.
class Attack {
public:
    Attack(int port, int slow, int idle) : port_(port) {
        for (int i = 0; i < slow; ++i) threads_.emplace_back([this] { Trickle(); });
        threads_.emplace_back([this, idle] { HoldIdle(idle); });
    }
    ~Attack() {
        stop_ = true;
        for (std::thread &t : threads_) t.join();
    }
    long SlowDrops() const { return slowDrops_; }
    long IdleDrops() const { return idleDrops_; }

private:
    void Trickle() {
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                                    std::string(4096, 'a') + "\r\n\r\n";
        while (!stop_) {
            Connection connection(port_, 1000);
            for (std::size_t i = 0; !stop_ && connection.Send(request.substr(i % request.size(), 1)); ++i) {
                for (int tick = 0; tick < 10 && !stop_; ++tick)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!stop_) ++slowDrops_;
        }
    }
    void HoldIdle(int count) {
        std::vector<Connection> held;
        for (int i = 0; i < count && !stop_; ++i) held.emplace_back(port_, 1000);
        std::vector<pollfd> watched(held.size());
        while (!stop_) {
            for (std::size_t i = 0; i < held.size(); ++i) watched[i] = {held[i].Fd(), POLLIN, 0};
            ::poll(watched.data(), watched.size(), 100);
            for (std::size_t i = 0; i < held.size(); ++i) {
                // Dropped (or never connected): connect again.
                if (held[i].Open() && watched[i].revents == 0) continue;
                if (held[i].Open()) ++idleDrops_;
                held[i] = Connection(port_, 1000);
            }
        }
    }

    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<long> slowDrops_{0}, idleDrops_{0};
    std::vector<std::thread> threads_;
};

struct Phase {
    std::vector<double> latenciesMs;
    long failed = 0;
    double cpuSeconds = 0, cpuTickSeconds = 0;
    double seconds = 0;
    double Share() const { return seconds > 0 ? cpuSeconds / seconds * 100 : 0; }
};

double Quantile(const std::vector<double> &sorted, double q) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// N clients for `seconds`, each every `intervalMs` (0: back to back).
Phase Load(const Exporter &exporter, int clients, double seconds, int intervalMs, bool keepAlive) {
    Phase phase;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failed{0};
    const auto cpuBefore = exporter.CpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Scraper scraper(exporter.Port(), exporter.Marker(), keepAlive);
            // Spread the clients over the interval, as independent servers are.
            auto next = start + std::chrono::milliseconds(static_cast<long>(intervalMs) * c / clients);
            while (true) {
                if (intervalMs > 0) std::this_thread::sleep_until(next);
                const auto before = Clock::now();
                if (before >= end) break;
                const bool scraped = scraper.Scrape();
                const auto after = Clock::now();
                if (!scraped) {
                    ++failed;
                } else {
                    latencies[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(after - before).count());
                }
                next += std::chrono::milliseconds(intervalMs);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    // The idle tail up to the phase's end belongs to it.
    std::this_thread::sleep_until(end);
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto cpuAfter = exporter.CpuSeconds();
    phase.cpuSeconds = cpuAfter.first - cpuBefore.first;
    phase.cpuTickSeconds = cpuAfter.second - cpuBefore.second;
    for (const auto &l : latencies) phase.latenciesMs.insert(phase.latenciesMs.end(), l.begin(), l.end());
    std::sort(phase.latenciesMs.begin(), phase.latenciesMs.end());
    phase.failed = failed;
    return phase;
}

Phase Idle(const Exporter &exporter, double seconds) {
    Phase phase;
    const auto before = exporter.CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = exporter.CpuSeconds();
    phase.cpuSeconds = after.first - before.first;
    phase.cpuTickSeconds = after.second - before.second;
    return phase;
}

void Report(const std::string &phase, const Exporter &exporter, const Phase &p) {
    std::printf("%-8s %-13s CPU %.4f %% of a core (%.3f s in %.0f s; ticks %.2f s)", phase.c_str(),
                exporter.Name().c_str(), p.Share(), p.cpuSeconds, p.seconds, p.cpuTickSeconds);
    if (!p.latenciesMs.empty() || p.failed > 0) {
        std::printf("; %zu scrapes, %ld failed; latency p50 %.3f ms, p99 %.3f ms, max %.3f ms",
                    p.latenciesMs.size(), p.failed, Quantile(p.latenciesMs, 0.5),
                    Quantile(p.latenciesMs, 0.99), p.latenciesMs.empty() ? 0.0 : p.latenciesMs.back());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Waits until the exporter answers a scrape.
void WaitServing(Exporter &exporter) {
    const std::regex serving("serving http://127\\.0\\.0\\.1:(\\d+)/metrics");
    for (int i = 0; i < 200; ++i) {
        if (exporter.Port() < 0) {
            std::smatch m;
            const std::string said = exporter.Said();
            if (std::regex_search(said, m, serving)) exporter.SetPort(std::stoi(m[1]));
        }
        if (exporter.Port() > 0 && Scraper(exporter.Port(), exporter.Marker(), false).Scrape()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(exporter.Name() + " did not start serving: " + exporter.Said());
}

}  // namespace

int main(int argc, char **argv) {
    std::string corvsense, nodeExporter;
    int clients = 50, intervalMs = 1000;
    double seconds = 30, sparseSeconds = 120;
    bool attack = false, simulated = false;
    int rounds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        try {
            if (option == "--corvsense") corvsense = next();
            else if (option == "--node-exporter") nodeExporter = next();
            else if (option == "--clients") clients = std::stoi(next());
            else if (option == "--seconds") seconds = std::stod(next());
            else if (option == "--interval") intervalMs = std::stoi(next());
            else if (option == "--sparse-seconds") sparseSeconds = std::stod(next());
            else if (option == "--attack") attack = true;
            else if (option == "--rounds") rounds = std::stoi(next());
            else if (option == "--simulated") simulated = true;
            else throw std::runtime_error("unknown option " + option);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "exporter_load: %s\n", error.what());
            return 64;
        }
    }
    if (corvsense.empty()) {
        std::fprintf(stderr,
                     "usage: exporter_load --corvsense CORVSENSE [--node-exporter NODE_EXPORTER] "
                     "[--clients N] [--seconds S] [--interval MS] [--sparse-seconds S] [--rounds R] "
                     "[--attack] [--simulated]\n");
        return 64;
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        char home[] = "/tmp/exporter_load_home.XXXXXX";
        if (mkdtemp(home) == nullptr) throw std::runtime_error("mkdtemp");
        std::vector<std::unique_ptr<Exporter>> exporters;
        std::vector<std::string> ours = {corvsense, "--listen", "127.0.0.1:0"};
        if (simulated) ours.push_back("--simulated");
        exporters.push_back(std::make_unique<Exporter>("corvsense", ours, "\ncorvane_up 1\n",
                                                       std::vector<std::string>{std::string("XDG_CONFIG_HOME=") + home}));
        if (!nodeExporter.empty()) {
            const int port = FreePort();
            exporters.push_back(std::make_unique<Exporter>(
                "node_exporter",
                std::vector<std::string>{nodeExporter, "--collector.disable-defaults", "--collector.hwmon",
                                         "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                "\nnode_hwmon_"));
            exporters.back()->SetPort(port);
        }
        for (auto &e : exporters) WaitServing(*e);
        std::this_thread::sleep_for(std::chrono::seconds(2));

        std::printf("exporter_load: %d clients paced every %d ms, %.0f s a phase; sparse: one client every "
                    "15 s for %.0f s\n",
                    clients, intervalMs, seconds, sparseSeconds);
        struct Results {
            Phase idle, paced, close, sparse, flat, attacked;
        };
        std::vector<Results> results(exporters.size());
        for (std::size_t i = 0; i < exporters.size(); ++i) {
            results[i].idle = Idle(*exporters[i], seconds);
            Report("idle", *exporters[i], results[i].idle);
        }
        for (std::size_t i = 0; i < exporters.size(); ++i) {
            results[i].paced = Load(*exporters[i], clients, seconds, intervalMs, true);
            Report("paced", *exporters[i], results[i].paced);
        }
        for (std::size_t i = 0; i < exporters.size(); ++i) {
            results[i].close = Load(*exporters[i], clients, seconds, intervalMs, false);
            Report("close", *exporters[i], results[i].close);
        }
        for (std::size_t i = 0; i < exporters.size(); ++i) {
            results[i].sparse = Load(*exporters[i], 1, sparseSeconds, 15000, true);
            Report("sparse", *exporters[i], results[i].sparse);
        }
        for (std::size_t i = 0; i < exporters.size(); ++i) {
            results[i].flat = Load(*exporters[i], clients, seconds, 0, true);
            Report("flat", *exporters[i], results[i].flat);
        }
        if (rounds > 0) {
            double alive = 0, closing = 0;
            std::vector<double> aliveMs, closingMs;
            for (int r = 0; r < rounds; ++r) {
                for (int keep = 1; keep >= 0; --keep) {
                    const Phase p = Load(*exporters[0], clients, seconds, intervalMs, keep == 1);
                    (keep == 1 ? alive : closing) += p.cpuSeconds;
                    auto &into = keep == 1 ? aliveMs : closingMs;
                    into.insert(into.end(), p.latenciesMs.begin(), p.latenciesMs.end());
                }
            }
            std::sort(aliveMs.begin(), aliveMs.end());
            std::sort(closingMs.begin(), closingMs.end());
            std::printf("rounds   corvsense     %d more rounds each: asking keep-alive CPU %.3f s, p99 %.3f ms; asking "
                        "one request per connection CPU %.3f s, p99 %.3f ms\n",
                        rounds, alive, Quantile(aliveMs, 0.99), closing, Quantile(closingMs, 0.99));
        }
        long slowDrops = 0, idleDrops = 0;
        if (attack) {
            Attack attackers(exporters[0]->Port(), 4, 500);
            std::this_thread::sleep_for(std::chrono::seconds(1));  // every attacker connected
            results[0].attacked = Load(*exporters[0], clients, seconds, intervalMs, true);
            slowDrops = attackers.SlowDrops();
            idleDrops = attackers.IdleDrops();
            Report("attacked", *exporters[0], results[0].attacked);
            std::printf("         (4 slowloris clients dropped %ld times, 500 idle connections %ld times)\n",
                        slowDrops, idleDrops);
        }
        for (const auto &e : exporters) {
            const auto [rss, peak] = e->Memory();
            std::printf("memory   %-13s resident %.1f MiB, peak %.1f MiB\n", e->Name().c_str(),
                        static_cast<double>(rss) / 1024, static_cast<double>(peak) / 1024);
        }

        const Results &c = results[0];
        bool met = c.idle.Share() <= 0.02;
        std::printf("goals    corvsense idle %.4f %% (<= 0.02): %s\n", c.idle.Share(), met ? "met" : "NOT met");
        // node_exporter's own refusals (it answers at most 40 requests at
        // once by default) are its business: the goal is corvsense's.
        const long failed = c.paced.failed + c.close.failed + c.sparse.failed + c.flat.failed + c.attacked.failed;
        std::printf("         corvsense failed scrapes %ld (0)\n", failed);
        met = met && failed == 0;
        if (results.size() > 1) {
            const Results &n = results[1];
            const double ratio = c.paced.cpuSeconds / n.paced.cpuSeconds;
            const bool cpu = ratio <= 0.1, p99 = Quantile(c.paced.latenciesMs, 0.99) <= Quantile(n.paced.latenciesMs, 0.99);
            const bool sparse = c.sparse.cpuSeconds <= n.sparse.cpuSeconds;
            std::printf("         paced CPU %.3f x node_exporter's (<= 0.1): %s; p99 %.3f ms vs %.3f ms: %s\n",
                        ratio, cpu ? "met" : "NOT met", Quantile(c.paced.latenciesMs, 0.99),
                        Quantile(n.paced.latenciesMs, 0.99), p99 ? "met" : "NOT met");
            std::printf("         sparse CPU %.4f s vs node_exporter's %.4f s (no more): %s\n",
                        c.sparse.cpuSeconds, n.sparse.cpuSeconds, sparse ? "met" : "NOT met");
            met = met && cpu && p99 && sparse;
        }
        std::printf("         clients asking to keep connections alive vs to close them (corvsense, paced): CPU %.3f s vs "
                    "%.3f s, p99 %.3f ms vs %.3f ms\n",
                    c.paced.cpuSeconds, c.close.cpuSeconds, Quantile(c.paced.latenciesMs, 0.99),
                    Quantile(c.close.latenciesMs, 0.99));
        if (attack) {
            const bool held = Quantile(c.attacked.latenciesMs, 0.99) <= 5;
            std::printf("         attacked p99 %.3f ms (<= 5): %s\n", Quantile(c.attacked.latenciesMs, 0.99),
                        held ? "met" : "NOT met");
            met = met && held;
        }
        const auto peak = exporters[0]->Memory().second;
        std::printf("         corvsense peak memory %.1f MiB (<= 16): %s\n", static_cast<double>(peak) / 1024,
                    peak <= 16 * 1024 ? "met" : "NOT met");
        met = met && peak <= 16 * 1024;
        std::printf("goals    %s\n", met ? "met" : "NOT met");
        exporters.clear();
        rmdir(home);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "exporter_load: %s\n", error.what());
        return 1;
    }
}
