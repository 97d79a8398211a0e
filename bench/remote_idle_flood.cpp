// Status requests while another client holds 1,000 idle connections open and reopens each one the
// server closes: the answers must not wait for the idle clients, and the server's memory must stay
// bounded. The latency is compared with the same requests without the flood, in the same process.
//
// bench_remote_idle_flood (the first argument: the server's connection bound, 0 for the default one
// derived from the descriptor limit; 256 makes the server push idle clients out all the time. The
// second, when not 0: the server runs in a process of its own whose descriptor limit is that
// number, so that it reaches its default bound, 768 for 1,024, while the clients are not held to it;
// the server's share of a core is reported then. The third: 0 when the idle connections send
// nothing, 1 when each sends the start of a head that never ends).
//
// flood_p99_goal_ratio is the p99 during the flood over the 100 ms a status answer may take then
// (goal: at most 1, above all at the default bound of a lowered limit:
//   bench_remote_idle_flood --benchmark_filter=/0/1024);
// idle_reopened_per_s tells how often the server closed an idle connection that came back at once,
// and server_cores what those closes and the accepts after them cost (goal: at most 0.5).
//
// BM_StatusDuringHeadFlood: 8,000 connections each send 65,000 bytes of a head that never ends, to
// the server in a process of its own, and stay open. server_rss_*_MB is its resident memory before,
// while they are open, and 2 s after they left; heads_closed counts the flood's connections the
// server closed to stay within its budget for unfinished heads.

#include "common/ChildProcess.h"
#include "common/ServerRun.h"
#include "remote/HTTPServer.h"
#include "support/LoopbackSocket.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int idleCount = 1000;
constexpr int requestCount = 100;

// The benchmark holds both ends of every connection: it needs about 2,100 descriptors.
void raiseOwnDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int connectTo(unsigned short port) {
    return test::connectLoopback(port);
}

// The start of a head that never ends, `bytes` long.
std::string unfinishedHead(std::size_t bytes) {
    std::string head = "GET /api/status HTTP/1.1\r\nX-Pad: ";
    head.resize(std::max(bytes, head.size()), 'a');
    return head;
}

// One status request on its own connection; its round trip in milliseconds, or nothing when no
// complete answer came within 5 s.
std::optional<double> statusRoundTrip(unsigned short port) {
    const auto start = Clock::now();
    int fd = connectTo(port);
    if (fd < 0)
        return std::nullopt;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
            reply.append(chunk, std::size_t(n));
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.1 200", 0) != 0)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Latencies {
    double p50 = 0, p99 = 0;
    int failed = 0;
};

Latencies measure(unsigned short port) {
    std::vector<double> times;
    Latencies result;
    for (int i = 0; i < requestCount; ++i) {
        // Spaced as a button panel's requests are, so that the flood goes on around them.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto ms = statusRoundTrip(port))
            times.push_back(*ms);
        else
            ++result.failed;
    }
    if (times.empty())
        return result;
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times[std::min(times.size() - 1, std::size_t(q * double(times.size())))];
    };
    result.p50 = at(0.50);
    result.p99 = at(0.99);
    return result;
}

// Holds `idleCount` connections that never send more than `greeting` (a head that never ends, or
// nothing); each one the server closes is opened again at once.
class Flood {
public:
    Flood(unsigned short port, std::string greeting) : port_(port), greeting_(std::move(greeting)) {
        for (int i = 0; i < idleCount; ++i)
            fds_.push_back(open());
        runner_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        runner_.join();
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    long reopened() const { return reopened_; }

private:
    int open() {
        const int fd = connectTo(port_);
        if (fd >= 0 && !greeting_.empty())
            (void)!::send(fd, greeting_.data(), greeting_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    }

    void run() {
        std::vector<pollfd> polled(fds_.size());
        char chunk[1024];
        while (!stop_) {
            for (std::size_t i = 0; i < fds_.size(); ++i)
                polled[i] = {fds_[i], POLLIN, 0};
            if (::poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] >= 0 && !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (fds_[i] >= 0 && ::recv(fds_[i], chunk, sizeof chunk, MSG_DONTWAIT) > 0)
                    continue; // the server never sends to an idle client; drop it all the same
                if (fds_[i] >= 0)
                    ::close(fds_[i]);
                fds_[i] = open();
                ++reopened_;
            }
        }
    }

    unsigned short port_;
    std::string greeting_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reopened_{0};
    std::thread runner_;
};

asio::awaitable<HTTPResponse> status(HTTPRequest) {
    co_return HTTPResponse::json(200, {{"ok", true}, {"cameras", nlohmann::json::array()}});
}

// The server in a child process with the descriptor limit `limit`; it ends when the object goes.
class ServerProcess {
public:
    ServerProcess(unsigned short port, HTTPServer::Options options, rlim_t limit)
        : child_([&](auto handOver) {
              rlimit lowered{limit, limit};
              ::setrlimit(RLIMIT_NOFILE, &lowered);
              bench::ServerRun run(port, options, status, 2);
              handOver(std::uint32_t(HTTPServer::defaultConnectionBound()));
          }) {}
    bool ok() const { return child_.value().value_or(0) > 0; }
    std::size_t bound() const { return child_.value().value_or(0); }
    // Processor time the server has used so far, in seconds.
    double cpuSeconds() const { return child_.cpuSeconds(); }
    double residentMegabytes() const { return child_.residentMegabytes(); }

private:
    bench::ChildProcess<std::uint32_t> child_;
};

void BM_StatusDuringIdleFlood(benchmark::State& state) {
    raiseOwnDescriptorLimit();
    HTTPServer::Options options;
    if (state.range(0) > 0)
        options.maxConnections = std::size_t(state.range(0));
    const unsigned short port = bench::freeLoopbackPort();
    const bool ownProcess = state.range(1) > 0;
    std::optional<ServerProcess> process;
    std::optional<bench::ServerRun> inProcess;
    if (ownProcess) {
        process.emplace(port, options, rlim_t(state.range(1)));
        if (!process->ok()) {
            state.SkipWithError("the server process did not start");
            return;
        }
    } else {
        inProcess.emplace(port, options, status, 2);
    }

    for (auto _ : state) {
        (void)statusRoundTrip(port); // warm-up
        const Latencies baseline = measure(port);
        const double rssBefore = residentMegabytes();
        Latencies flooded;
        long reopened = 0;
        double rssDuring = 0;
        double serverCPU = 0;
        double floodSeconds = 0;
        {
            Flood flood(port, state.range(2) ? unfinishedHead(16) : std::string());
            const double cpuBefore = process ? process->cpuSeconds() : 0;
            const auto start = Clock::now();
            flooded = measure(port);
            reopened = flood.reopened();
            floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            rssDuring = residentMegabytes();
            if (process)
                serverCPU = (process->cpuSeconds() - cpuBefore) /
                            std::chrono::duration<double>(Clock::now() - start).count();
        }
        const double rssAfter = residentMegabytes();
        state.counters["rss_during_MB"] = rssDuring;
        state.counters["baseline_p99_ms"] = baseline.p99;
        state.counters["flood_p50_ms"] = flooded.p50;
        state.counters["flood_p99_ms"] = flooded.p99;
        state.counters["p99_ratio"] = baseline.p99 > 0 ? flooded.p99 / baseline.p99 : 0;
        // The flood's p99 as a share of the 100 ms a status answer may take during it (goal: at
        // most 1), and the closes the flood caused per second.
        state.counters["flood_p99_goal_ratio"] = flooded.p99 / 100.0;
        state.counters["idle_reopened_per_s"] = double(reopened) / floodSeconds;
        state.counters["failed"] = flooded.failed + baseline.failed;
        state.counters["idle_reopened"] = double(reopened);
        state.counters["rss_before_MB"] = rssBefore;
        state.counters["rss_after_MB"] = rssAfter;
        state.counters["bound"] = double(options.maxConnections.value_or(
            process ? process->bound() : HTTPServer::defaultConnectionBound()));
        if (process)
            state.counters["server_cores"] = serverCPU;
        if (flooded.failed > 0)
            state.SkipWithError("status requests went unanswered during the flood");
    }
}
BENCHMARK(BM_StatusDuringIdleFlood)
    ->Args({0, 0, 0})
    ->Args({256, 0, 0})
    ->Args({0, 1024, 0})
    ->Args({0, 1024, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Opens `count` connections one after the other and sends each `head`, keeping them open; a send the
// server cuts short by closing the connection is given up.
std::vector<int> sendUnfinishedHeads(unsigned short port, int count, const std::string& head) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = test::connectLoopback(port, 5);
        if (fd < 0)
            continue;
        std::string_view rest = head;
        for (ssize_t n; !rest.empty() && (n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL)) > 0;)
            rest.remove_prefix(std::size_t(n));
        fds.push_back(fd);
    }
    return fds;
}

// How many of `fds` the server has closed (their end or a reset is there to read).
int closedByServer(const std::vector<int>& fds) {
    int closed = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        if (::poll(&p, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
            ++closed;
    }
    return closed;
}

// Arguments: the connections, and the bytes each sends.
void BM_StatusDuringHeadFlood(benchmark::State& state) {
    raiseOwnDescriptorLimit();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const int count = int(state.range(0));
    if (limit.rlim_cur < rlim_t(count) * 2 + 1100) {
        state.SkipWithError("the descriptor limit is too low for both ends of the flood");
        return;
    }
    HTTPServer::Options options;
    const unsigned short port = bench::freeLoopbackPort();
    // The server's own limit as high as this process's, so that its default bound holds the flood.
    ServerProcess server(port, options, limit.rlim_cur);
    if (!server.ok() || server.bound() < std::size_t(count)) {
        state.SkipWithError("the server process did not start with room for the flood");
        return;
    }

    for (auto _ : state) {
        (void)statusRoundTrip(port); // warm-up
        const Latencies baseline = measure(port);
        const double rssBefore = server.residentMegabytes();
        const std::vector<int> fds =
            sendUnfinishedHeads(port, count, unfinishedHead(std::size_t(state.range(1))));
        const Latencies flooded = measure(port);
        const double rssDuring = server.residentMegabytes();
        const int closed = closedByServer(fds);
        for (int fd : fds)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["server_rss_before_MB"] = rssBefore;
        state.counters["server_rss_during_MB"] = rssDuring;
        state.counters["server_rss_after_MB"] = server.residentMegabytes();
        state.counters["heads_sent"] = double(fds.size());
        state.counters["heads_closed"] = closed;
        state.counters["baseline_p99_ms"] = baseline.p99;
        state.counters["flood_p50_ms"] = flooded.p50;
        state.counters["flood_p99_ms"] = flooded.p99;
        state.counters["failed"] = flooded.failed + baseline.failed;
        if (flooded.failed > 0)
            state.SkipWithError("status requests went unanswered during the flood");
    }
}
BENCHMARK(BM_StatusDuringHeadFlood)
    ->Args({8000, 65000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
