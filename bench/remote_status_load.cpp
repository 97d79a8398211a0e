// Status answers of the remote control under load, the application model's demo camera tracking:
// one client alone, fifty at once, and one client while eight others read the diagnostics in a
// loop, each beside the same load sent to a floor server in this process: the least a server can do
// (one event loop per core, each with its own listening socket, a fixed answer of the status
// answer's size, no routing, no deadlines, no connection bound). All figures come from one run:
//   alone_over_refusal = a lone client's status p99 / its p99 for an unknown path, which needs
//     nothing of the application (goal: at most 1.5)
//   fifty_over_floor = p99 with fifty clients / the floor server's with the same fifty (goal: at
//     most 1.25)
//   diagnostics_ratio = a lone client's status p99 beside the diagnostics loops / its p99 alone
//     (goal: at most 1.5)
//   floor_diagnostics_ratio = the same for the floor server (the loops read from our server, and
//     only share the machine with it)
//   paced_ratio = p99 of fifty clients polling every 5 ms each / p99 of the lone client
// alone_goal_met, fifty_goal_met and diagnostics_goal_met are 1 where the run met the goal, 0 where
// not.
//
// The loads being compared go in alternating blocks, so that each sees the machine as the other
// does: on this kind of virtual machine, idle cores are slow to wake, and a block that comes first
// after a pause (or after a heavy load has woken every core) is slower or faster for that alone.
//
// Run: build/bench/bench_remote_status_load

#include "async/Task.h"
#include "common/AppLoop.h"
#include "common/ProcessorTime.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "remote/RemoteControl.h"
#include "tracking/HostTime.h"

#include <asio.hpp>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;
using namespace std::chrono_literals;

// The floor server: one thread per core, each running an event loop of its own with its own listening
// socket on the port (the kernel spreads the connections), so that no connection ever changes thread.
// It answers every request head with `answer` and closes as the real server does: after its client.
class FloorServer {
public:
    explicit FloorServer(std::string answer) : answer_(std::move(answer)) {
        using asio::ip::tcp;
        const unsigned loops = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < loops; ++i) {
            auto& io = *contexts_.emplace_back(std::make_unique<asio::io_context>(1));
            tcp::acceptor acceptor(io);
            acceptor.open(tcp::v4());
            const int on = 1;
            ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            acceptor.bind({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
            acceptor.listen(asio::socket_base::max_listen_connections);
            if (port_ == 0)
                port_ = acceptor.local_endpoint().port();
            asio::co_spawn(io, acceptLoop(std::move(acceptor)), asio::detached);
        }
        for (auto& io : contexts_)
            threads_.emplace_back([&io = *io] { io.run(); });
    }
    ~FloorServer() {
        for (auto& io : contexts_)
            io->stop();
        for (auto& thread : threads_)
            thread.join();
    }
    int port() const { return port_; }

private:
    asio::awaitable<void> acceptLoop(asio::ip::tcp::acceptor acceptor) {
        for (;;) {
            std::error_code ec;
            auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            socket.non_blocking(true, ec);
            asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
        }
    }

    // Waits for readable bytes and reads them; false at the end or on an error.
    static asio::awaitable<bool> receive(asio::ip::tcp::socket& socket, std::string& into) {
        std::array<char, 4096> scratch;
        for (;;) {
            std::error_code ec;
            co_await socket.async_wait(asio::socket_base::wait_read,
                                       asio::redirect_error(asio::use_awaitable, ec));
            const std::size_t n = ec ? 0 : socket.read_some(asio::buffer(scratch), ec);
            if (ec == asio::error::would_block)
                continue;
            into.append(scratch.data(), n);
            co_return !ec && n > 0;
        }
    }

    asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos)
            if (!co_await receive(socket, head))
                co_return;
        std::error_code ec;
        asio::write(socket, asio::buffer(answer_), ec);
        socket.shutdown(asio::socket_base::shutdown_send, ec);
        std::string rest;
        while (co_await receive(socket, rest))
            rest.clear();
    }

    const std::string answer_;
    int port_ = 0;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<std::thread> threads_;
};

// `clients` threads send `total` requests for `path` between them, one connection each, while the
// main thread runs its event loop.
Load measure(int port, const std::string& path, int expected, int clients, int total,
             std::chrono::microseconds interval = std::chrono::microseconds(0)) {
    return loadFrom(
        clients, total, [&] { return request(port, path) == expected; }, interval);
}

// A load sent in parts, so that other loads can go in between.
struct Blocks {
    Load load;
    double cpuSeconds = 0; // of this process while the blocks ran

    void add(const Load& block, double cpu) {
        load.latencies.insert(load.latencies.end(), block.latencies.begin(), block.latencies.end());
        load.failed += block.failed;
        load.seconds += block.seconds;
        load.clientSeconds += block.clientSeconds;
        cpuSeconds += cpu;
    }
    double p99() const { return percentile(load.latencies, 0.99); }
    double perSecond() const { return load.seconds > 0 ? double(load.latencies.size()) / load.seconds : 0; }
};

// The requests a load goes to.
struct Target {
    int port;
    std::string path;
    int expected;
};
// `total` requests from `clients` clients to each target, in `rounds` blocks each, the targets
// taking turns block by block.
std::vector<Blocks> inTurns(const std::vector<Target>& targets, int clients, int total, int rounds) {
    std::vector<Blocks> result(targets.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const double cpuBefore = processorSeconds();
            const Load block =
                measure(targets[i].port, targets[i].path, targets[i].expected, clients, total / rounds);
            result[i].add(block, processorSeconds() - cpuBefore);
        }
    }
    return result;
}

// Eight clients reading the diagnostics in a loop until the object goes.
class DiagnosticsReaders {
public:
    explicit DiagnosticsReaders(int port) {
        for (int i = 0; i < 8; ++i)
            readers_.emplace_back([this, port] {
                while (reading_) {
                    request(port, "/api/cameras/1/diagnostics");
                    read_.fetch_add(1);
                }
            });
    }
    ~DiagnosticsReaders() {
        reading_ = false;
        serveUntil([] { return false; }, std::chrono::milliseconds(300)); // lets their last requests finish
        for (auto& reader : readers_)
            reader.join();
    }
    long read() const { return read_; }

private:
    std::atomic<bool> reading_{true};
    std::atomic<long> read_{0};
    std::vector<std::thread> readers_;
};

double ratio(double over, double under) {
    return under > 0 ? over / under : 0;
}

void BM_StatusUnderLoad(benchmark::State& state) {
    ModelStage stage;
    auto& model = stage.model;
    auto& remote = stage.remote;
    const int port = stage.port;
    auto camera = model->cameras().front();
    bool ok = serveUntil([&] { return !remote->apiProblem(); }) &&
              serveUntil([&] { return camera->connection() == ConnectionStatus::connected; });
    if (ok) {
        auto tracking =
            std::async(std::launch::async, [&] { return request(port, "/api/cameras/1/tracking/on"); });
        ok = serveUntil([&] { return tracking.wait_for(0s) == std::future_status::ready; }) &&
             tracking.get() == 200;
    }
    if (!ok) {
        state.SkipWithError("the demo camera did not come up tracking");
        return;
    }
    // The session's logs fill while it tracks: the diagnostics grow to a few hundred kilobytes.
    const double fill =
        std::stod(std::getenv("VELMORA_BENCH_FILL_S") ? std::getenv("VELMORA_BENCH_FILL_S") : "40");
    const double filled = hostTime() + fill;
    serveUntil([&] { return hostTime() >= filled; },
               std::chrono::milliseconds(static_cast<long>(fill * 1000) + 1000));

    for (auto _ : state) {
        // After the quiet fill the machine's idle cores are slow to wake at first; a few hundred
        // requests go first, unmeasured. They also keep the status answers current, so that the
        // one read here needs nothing of the main thread.
        measure(port, "/api/status", 200, 1, 300);
        std::string statusAnswer;
        exchange(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", statusAnswer);
        FloorServer floor(statusAnswer);
        const Target status{port, "/api/status", 200};
        const Target refusal{port, "/api/nowhere", 404};
        const Target floorStatus{floor.port(), "/api/status", 200};

        const auto alone = inTurns({status, refusal, floorStatus}, 1, 1500, 15);
        const auto fifty = inTurns({status, floorStatus}, 50, 10000, 4);
        const Blocks refusals = inTurns({refusal}, 50, 5000, 1)[0];
        // The same fifty clients polling the status every 5 ms each: 10,000 requests a second, ten
        // times what the main thread once answered, without filling the machine.
        const Load paced = measure(port, "/api/status", 200, 50, 10000, 5ms);
        long diagnosticsRead = 0;
        const std::vector<Blocks> beside = [&] {
            DiagnosticsReaders readers(port);
            auto blocks = inTurns({status, floorStatus}, 1, 1000, 10);
            diagnosticsRead = readers.read();
            return blocks;
        }();

        const double aloneP99 = alone[0].p99();
        state.counters["alone_p99_ms"] = aloneP99 * 1000;
        state.counters["refusal_alone_p99_ms"] = alone[1].p99() * 1000;
        state.counters["floor_alone_p99_ms"] = alone[2].p99() * 1000;
        state.counters["alone_over_refusal"] = ratio(aloneP99, alone[1].p99());
        state.counters["fifty_p99_ms"] = fifty[0].p99() * 1000;
        state.counters["fifty_per_s"] = fifty[0].perSecond();
        state.counters["fifty_ratio"] = ratio(fifty[0].p99(), aloneP99);
        state.counters["fifty_cores_busy"] = fifty[0].cpuSeconds / fifty[0].load.seconds;
        // Of those, what the fifty clients' own threads took: the rest is the server's.
        state.counters["fifty_client_cores"] = fifty[0].load.clientSeconds / fifty[0].load.seconds;
        state.counters["floor_fifty_p99_ms"] = fifty[1].p99() * 1000;
        state.counters["floor_fifty_per_s"] = fifty[1].perSecond();
        state.counters["floor_fifty_ratio"] = ratio(fifty[1].p99(), alone[2].p99());
        state.counters["fifty_over_floor"] = ratio(fifty[0].p99(), fifty[1].p99());
        state.counters["refusal_fifty_p99_ms"] = refusals.p99() * 1000;
        state.counters["paced_p99_ms"] = percentile(paced.latencies, 0.99) * 1000;
        state.counters["paced_per_s"] = static_cast<double>(paced.latencies.size()) / paced.seconds;
        state.counters["paced_ratio"] = ratio(percentile(paced.latencies, 0.99), aloneP99);
        state.counters["diagnostics_p99_ms"] = beside[0].p99() * 1000;
        state.counters["diagnostics_ratio"] = ratio(beside[0].p99(), aloneP99);
        state.counters["floor_diagnostics_ratio"] = ratio(beside[1].p99(), alone[2].p99());
        state.counters["diagnostics_read"] = static_cast<double>(diagnosticsRead);
        // 1 where the goal is met in this run, 0 where not.
        state.counters["alone_goal_met"] = state.counters["alone_over_refusal"] <= 1.5 ? 1 : 0;
        state.counters["fifty_goal_met"] = state.counters["fifty_over_floor"] <= 1.25 ? 1 : 0;
        state.counters["diagnostics_goal_met"] = state.counters["diagnostics_ratio"] <= 1.5 ? 1 : 0;
        int failed = paced.failed + refusals.load.failed;
        for (const auto* blocks : {&alone, &fifty, &beside})
            for (const Blocks& b : *blocks)
                failed += b.load.failed;
        state.counters["failed"] = failed;
    }
}
BENCHMARK(BM_StatusUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
