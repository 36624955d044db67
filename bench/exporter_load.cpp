// Load on corvsense --listen: many Prometheus servers scraping one exporter.
//
//   exporter_load CORVSENSE [--clients N] [--seconds S] [--interval MS]
//
// Starts corvsense --listen 127.0.0.1:0 (the simulated board's built-in
// profile), then measures four phases of S seconds each (default 30):
//
//   idle     no request: the reading loop's own CPU time;
//   paced    N clients (default 50), each scraping once every MS ms (default
//            1000, a 1 s scrape interval), spread over the interval;
//   flat out the same N clients scraping back to back;
//   attacked the paced clients while 4 slowloris clients each trickle a
//            request one byte a second and 500 idle connections send
//            nothing; each of them connects again as soon as the exporter
//            drops it, so the attack lasts the whole phase.
//
// For each phase with requests: scrapes, failed scrapes (any answer but a
// 200 holding corvane_up, or none within 5 s), latency p50/p99/max per
// scrape, and the exporter's CPU time above the idle phase as a share of one
// core; for the attacked phase also how often the attackers were dropped.
// Each client asks to keep its connection alive, as Prometheus does, but the
// exporter answers one request per connection and closes it: every scrape
// opens a new TCP connection on 127.0.0.1, and its latency includes that.
// At the end the exporter's resident memory (now and peak).
// Goals: no failed scrape, p99 <= 5 ms (paced and attacked), paced CPU above
// idle <= 1 % of one core, resident memory <= 16 MiB. The exporter is
// stopped however this ends.
#include <arpa/inet.h>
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
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The exporter, its standard error read into a file, stopped with the object.
class Exporter {
public:
    explicit Exporter(const std::string &program) : log_("/tmp/exporter_load.XXXXXX") {
        const int fd = mkstemp(log_.data());
        if (fd < 0) throw std::runtime_error("mkstemp");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{program, "--listen", "127.0.0.1:0"};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("CORVANE_BOARD=", 0) != 0) env.push_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }
    ~Exporter() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        unlink(log_.c_str());
    }

    // The port it serves on, from "serving http://127.0.0.1:PORT/metrics".
    int WaitForPort() const {
        const std::regex serving("serving http://127\\.0\\.0\\.1:(\\d+)/metrics");
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(log_);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch m;
            const std::string said = text.str();
            if (std::regex_search(said, m, serving)) return std::stoi(m[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the exporter did not start serving");
    }

    // User plus system CPU seconds so far.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    std::string log_;
    pid_t pid_ = -1;
};

// A TCP connection to the exporter on 127.0.0.1, closed with the object;
// connect, send and receive give up after `timeoutMs`.
class Connection {
public:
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
    Connection(Connection &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Connection &operator=(Connection &&other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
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
    // Everything until the exporter closes the connection (it answers one
    // request per connection); empty on a timeout or an error.
    std::string ReadToEnd() {
        std::string answer;
        char buffer[16384];
        while (true) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got == 0) return answer;
            if (got < 0) return {};
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// One scrape as Prometheus asks for it: true for a 200 holding corvane_up.
bool Scrape(int port) {
    Connection connection(port, 5000);
    if (!connection.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: exporter_load\r\n"
                         "Accept: text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n"
                         "Connection: keep-alive\r\n\r\n"))
        return false;
    const std::string answer = connection.ReadToEnd();
    return answer.rfind("HTTP/1.1 200 ", 0) == 0 && answer.find("\ncorvane_up ") != std::string::npos;
}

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
    double cpuSeconds = 0;
    double seconds = 0;
};

// N clients for `seconds`; interval 0: back to back.
Phase Load(const Exporter &exporter, int port, int clients, double seconds, int intervalMs) {
    Phase phase;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failed{0};
    const double cpuBefore = exporter.CpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Spread the clients over the interval, as independent servers are.
            auto next = start + std::chrono::milliseconds(intervalMs * c / clients);
            while (true) {
                if (intervalMs > 0) std::this_thread::sleep_until(next);
                const auto before = Clock::now();
                if (before >= end) break;
                const bool scraped = Scrape(port);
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
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.cpuSeconds = exporter.CpuSeconds() - cpuBefore;
    for (const auto &l : latencies) phase.latenciesMs.insert(phase.latenciesMs.end(), l.begin(), l.end());
    std::sort(phase.latenciesMs.begin(), phase.latenciesMs.end());
    phase.failed = failed;
    return phase;
}

double Quantile(const std::vector<double> &sorted, double q) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

void Report(const char *name, const Phase &p, double idleShare, bool cpuGoal) {
    const double share = p.cpuSeconds / p.seconds * 100;
    std::printf("%-9s %7zu scrapes (%.0f/s), %ld failed; latency p50 %.3f ms, p99 %.3f ms "
                "(goal <= 5), max %.3f ms; CPU %.2f %% of a core, %.2f %% above idle%s\n",
                name, p.latenciesMs.size(), static_cast<double>(p.latenciesMs.size()) / p.seconds,
                p.failed, Quantile(p.latenciesMs, 0.5), Quantile(p.latenciesMs, 0.99),
                p.latenciesMs.empty() ? 0.0 : p.latenciesMs.back(), share, share - idleShare,
                cpuGoal ? " (goal <= 1)" : "");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: exporter_load CORVSENSE [--clients N] [--seconds S] [--interval MS]\n");
        return 64;
    }
    int clients = 50, intervalMs = 1000;
    double seconds = 30;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--clients") clients = std::atoi(argv[i + 1]);
        else if (option == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (option == "--interval") intervalMs = std::atoi(argv[i + 1]);
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        Exporter exporter(argv[1]);
        const int port = exporter.WaitForPort();
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past the first readings

        const double cpuBefore = exporter.CpuSeconds();
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
        const double idleShare = (exporter.CpuSeconds() - cpuBefore) / idleSeconds * 100;
        std::printf("exporter_load: %d clients, %.0f s a phase, paced every %d ms\n", clients,
                    seconds, intervalMs);
        std::printf("idle      reading loop alone: CPU %.2f %% of a core\n", idleShare);

        const Phase paced = Load(exporter, port, clients, seconds, intervalMs);
        Report("paced", paced, idleShare, true);
        const Phase flat = Load(exporter, port, clients, seconds, 0);
        Report("flat out", flat, idleShare, false);

        Phase attacked;
        long slowDrops = 0, idleDrops = 0;
        {
            Attack attack(port, 4, 500);
            std::this_thread::sleep_for(std::chrono::seconds(1));  // every attacker connected
            attacked = Load(exporter, port, clients, seconds, intervalMs);
            slowDrops = attack.SlowDrops();
            idleDrops = attack.IdleDrops();
        }
        Report("attacked", attacked, idleShare, false);
        std::printf("          (4 slowloris clients dropped %ld times, 500 idle connections %ld times)\n",
                    slowDrops, idleDrops);

        const auto [rss, peak] = exporter.Memory();
        std::printf("memory    resident %.1f MiB, peak %.1f MiB (goal <= 16)\n",
                    static_cast<double>(rss) / 1024, static_cast<double>(peak) / 1024);
        const bool met = paced.failed == 0 && flat.failed == 0 && attacked.failed == 0 &&
                         Quantile(paced.latenciesMs, 0.99) <= 5 &&
                         Quantile(attacked.latenciesMs, 0.99) <= 5 &&
                         paced.cpuSeconds / paced.seconds * 100 - idleShare <= 1 && peak <= 16 * 1024;
        std::printf("goals     %s\n", met ? "met" : "NOT met");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "exporter_load: %s\n", error.what());
        return 1;
    }
}
