// Load on corvsense --listen: many Prometheus servers scraping one exporter.
//
//   exporter_load CORVSENSE [--clients N] [--seconds S] [--interval MS]
//
// Starts corvsense --listen 127.0.0.1:0 (the simulated board's built-in
// profile), then measures three phases of S seconds each (default 30):
//
//   idle     no request: the reading loop's own CPU time;
//   paced    N clients (default 50), each scraping once every MS ms (default
//            1000, a 1 s scrape interval), spread over the interval;
//   flat out the same N clients scraping back to back.
//
// For each phase with requests: scrapes, failed scrapes (any answer but a
// 200 holding corvane_up, or none), latency p50/p99/max per scrape, and the
// exporter's CPU time above the idle phase as a share of one core. Each
// client asks to keep its connection alive, as Prometheus does, but the
// exporter answers one request per connection and closes it: every scrape
// opens a new TCP connection on 127.0.0.1, and its latency includes that.
// At the end the exporter's resident memory (now and peak).
// Goals: no failed scrape, p99 <= 5 ms, paced CPU above idle <= 1 % of one
// core, resident memory <= 16 MiB. The exporter is stopped however this ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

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
            httplib::Client client("127.0.0.1", port);
            // Asked as Prometheus asks; the exporter closes it after the answer.
            client.set_keep_alive(true);
            client.set_connection_timeout(5);
            client.set_read_timeout(5);
            // Spread the clients over the interval, as independent servers are.
            auto next = start + std::chrono::milliseconds(intervalMs * c / clients);
            while (true) {
                if (intervalMs > 0) std::this_thread::sleep_until(next);
                const auto before = Clock::now();
                if (before >= end) break;
                const auto result = client.Get("/metrics");
                const auto after = Clock::now();
                if (!result || result->status != 200 ||
                    result->body.find("\ncorvane_up ") == std::string::npos) {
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

        const auto [rss, peak] = exporter.Memory();
        std::printf("memory    resident %.1f MiB, peak %.1f MiB (goal <= 16)\n", static_cast<double>(rss) / 1024,
                    static_cast<double>(peak) / 1024);
        const bool met = paced.failed == 0 && flat.failed == 0 &&
                         Quantile(paced.latenciesMs, 0.99) <= 5 &&
                         paced.cpuSeconds / paced.seconds * 100 - idleShare <= 1 && peak <= 16 * 1024;
        std::printf("goals     %s\n", met ? "met" : "NOT met");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "exporter_load: %s\n", error.what());
        return 1;
    }
}
