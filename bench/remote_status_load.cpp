// Status answers of the remote control under load, the application model's demo camera tracking:
// one client alone, fifty at once, and one client while eight others read the diagnostics in a
// loop. Each figure is a ratio to the lone client's, all measured in the same run:
//   fifty_ratio = p99 with fifty clients / p99 of the lone client (goal: at most 3)
//   diagnostics_ratio = p99 beside the diagnostics loops / p99 of the lone client (goal: at most 1.5)
//   paced_ratio = p99 of fifty clients polling every 5 ms each / p99 of the lone client
// fifty_goal_met and diagnostics_goal_met are 1 where the run met the goal, 0 where not. A refusal
// (unknown path) under the fifty clients is measured too: it needs nothing of the application, so
// it shows what the server itself adds under that load.
//
// The fifty clients send each request as soon as the last is answered, on the machine that answers
// them, so their latency is bound by the machine's throughput (Little's law) and by the scheduler
// sharing its cores among fifty-odd threads, whatever the server does. To show that bound, the same
// loads also go to a floor server in this process: the least a server can do (one event loop
// per core, each with its own listening socket, a fixed answer of the status answer's size, no
// routing, no deadlines, no connection bound):
//   floor_fifty_ratio = its p99 with fifty clients / its p99 with one
//   floor_diagnostics_ratio = its p99 beside the diagnostics loops (they read from our server, and
//     only share the machine with it) / its p99 alone
//   fifty_over_floor = our p99 with fifty clients / the floor server's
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
        // After the quiet fill the machine's idle cores are slow to wake at first; a lone p99 taken
        // then would flatter every ratio, so a few hundred requests go first, unmeasured.
        measure(port, "/api/status", 200, 1, 300);
        const Load alone = measure(port, "/api/status", 200, 1, 1000);
        std::string statusAnswer;
        exchange(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", statusAnswer);
        FloorServer floor(statusAnswer);
        const double floorAloneP99 =
            percentile(measure(floor.port(), "/api/status", 200, 1, 1000).latencies, 0.99);
        const Load floorFifty = measure(floor.port(), "/api/status", 200, 50, 5000);
        const double floorFiftyP99 = percentile(floorFifty.latencies, 0.99);
        state.counters["floor_alone_p99_ms"] = floorAloneP99 * 1000;
        state.counters["floor_fifty_p99_ms"] = floorFiftyP99 * 1000;
        state.counters["floor_fifty_per_s"] =
            static_cast<double>(floorFifty.latencies.size()) / floorFifty.seconds;
        state.counters["floor_fifty_ratio"] = floorAloneP99 > 0 ? floorFiftyP99 / floorAloneP99 : 0;
        const Load aloneRefusals = measure(port, "/api/nowhere", 404, 1, 1000);
        state.counters["refusal_alone_p99_ms"] = percentile(aloneRefusals.latencies, 0.99) * 1000;
        const double cpuBefore = processorSeconds();
        const Load fifty = measure(port, "/api/status", 200, 50, 5000);
        state.counters["fifty_cores_busy"] = (processorSeconds() - cpuBefore) / fifty.seconds;
        // Of those, what the fifty clients' own threads took: the rest is the server's.
        state.counters["fifty_client_cores"] = fifty.clientSeconds / fifty.seconds;
        const Load refusals = measure(port, "/api/nowhere", 404, 50, 5000);
        // The same fifty clients polling the status every 5 ms each: 10,000 requests a second, ten
        // times what the main thread once answered, without filling the machine.
        const Load paced = measure(port, "/api/status", 200, 50, 10000, 5ms);
        state.counters["paced_p99_ms"] = percentile(paced.latencies, 0.99) * 1000;
        state.counters["paced_per_s"] = static_cast<double>(paced.latencies.size()) / paced.seconds;

        std::atomic<bool> reading{true};
        std::atomic<long> diagnostics{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] {
                while (reading) {
                    request(port, "/api/cameras/1/diagnostics");
                    diagnostics.fetch_add(1);
                }
            });
        const Load beside = measure(port, "/api/status", 200, 1, 1000);
        const Load floorBeside = measure(floor.port(), "/api/status", 200, 1, 1000);
        reading = false;
        serveUntil([&] { return false; }, 300ms); // lets the readers' last requests finish
        for (auto& reader : readers)
            reader.join();

        const double aloneP99 = percentile(alone.latencies, 0.99);
        state.counters["alone_p99_ms"] = aloneP99 * 1000;
        state.counters["fifty_p99_ms"] = percentile(fifty.latencies, 0.99) * 1000;
        state.counters["fifty_per_s"] = static_cast<double>(fifty.latencies.size()) / fifty.seconds;
        state.counters["fifty_ratio"] = aloneP99 > 0 ? percentile(fifty.latencies, 0.99) / aloneP99 : 0;
        state.counters["fifty_over_floor"] =
            floorFiftyP99 > 0 ? percentile(fifty.latencies, 0.99) / floorFiftyP99 : 0;
        state.counters["refusal_fifty_p99_ms"] = percentile(refusals.latencies, 0.99) * 1000;
        state.counters["diagnostics_p99_ms"] = percentile(beside.latencies, 0.99) * 1000;
        state.counters["diagnostics_ratio"] =
            aloneP99 > 0 ? percentile(beside.latencies, 0.99) / aloneP99 : 0;
        state.counters["floor_diagnostics_ratio"] =
            floorAloneP99 > 0 ? percentile(floorBeside.latencies, 0.99) / floorAloneP99 : 0;
        state.counters["diagnostics_read"] = static_cast<double>(diagnostics.load());
        // 1 where the goal is met in this run, 0 where not.
        state.counters["fifty_goal_met"] = state.counters["fifty_ratio"] <= 3 ? 1 : 0;
        state.counters["diagnostics_goal_met"] = state.counters["diagnostics_ratio"] <= 1.5 ? 1 : 0;
        state.counters["paced_ratio"] = aloneP99 > 0 ? percentile(paced.latencies, 0.99) / aloneP99 : 0;
        state.counters["failed"] =
            alone.failed + fifty.failed + refusals.failed + paced.failed + beside.failed;
    }
}
BENCHMARK(BM_StatusUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
