// Cost of one remote request: reading its head, routing it, writing the JSON answer, and the whole
// round trip over a loopback connection; and the server's own processor time per answer when many
// clients ask at once.

#include "common/LoopbackRequest.h"
#include "common/ProcessorTime.h"
#include "common/ServerRun.h"
#include "remote/APIRouter.h"
#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"
#include "remote/HTTPServer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace velmora;

const std::string head =
    "GET /api/cameras/Stage%20left/set?panMaxSpeed=12.5&holdBoxWidth=0.3&token=abc HTTP/1.1\r\n"
    "Host: 127.0.0.1:8765\r\nUser-Agent: panel/1.0\r\nAccept: */*\r\nAuthorization: Bearer abc";

void BM_ParseHead(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HTTPRequest::parse(head));
}
BENCHMARK(BM_ParseHead);

void BM_Route(benchmark::State& state) {
    const APICommand::Values query = {{"panMaxSpeed", "12.5"}, {"holdBoxWidth", "0.3"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(APIRouter::route("/api/cameras/Stage%20left/set", query));
}
BENCHMARK(BM_Route);

void BM_JsonAnswer(benchmark::State& state) {
    nlohmann::json camera = {{"name", "Stage left"},
                             {"connected", true},
                             {"pan", 12.25},
                             {"tilt", -3.5},
                             {"hfov", 40.0},
                             {"people", 3},
                             {"zones", nlohmann::json::array()}};
    for (int i = 0; i < 8; ++i)
        camera["zones"].push_back({{"name", "Zone " + std::to_string(i)}, {"dwell", 2.5}, {"preset", i}});
    const nlohmann::json object = {{"ok", true}, {"camera", camera}};
    for (auto _ : state)
        benchmark::DoNotOptimize(HTTPResponse::json(200, object).serialized());
}
BENCHMARK(BM_JsonAnswer);

asio::awaitable<HTTPResponse> answer(HTTPRequest request) {
    co_return HTTPResponse::json(200, {{"ok", true}, {"path", request.path}});
}

// One connection per request, as the remote panels do it.
void BM_LoopbackRoundTrip(benchmark::State& state) {
    const unsigned short port = bench::freeLoopbackPort();
    bench::ServerRun server(port, {}, answer, 1);
    asio::io_context clientContext;
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string reply;
    for (auto _ : state) {
        asio::ip::tcp::socket socket(clientContext);
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        asio::write(socket, asio::buffer(request));
        reply.clear();
        std::error_code ec;
        asio::read(socket, asio::dynamic_buffer(reply), ec);
        if (reply.rfind("HTTP/1.1 200", 0) != 0) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

// Arguments: the server's threads (the application's runtime has one per core) and the clients, each
// sending its next request as soon as its answer is in. server_us_per_answer is the processor time
// of the process less that of the clients' own threads, per answer: what the server spends on one,
// the kernel's work on its side of the connection included.
void BM_LoopbackLoad(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int clients = int(state.range(1));
    constexpr int perClient = 400;
    const unsigned short port = bench::freeLoopbackPort();
    bench::ServerRun server(port, {}, answer, threads);

    for (auto _ : state) {
        std::atomic<int> failed{0};
        std::vector<std::future<double>> running;
        const double processorBefore = bench::processorSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < clients; ++c)
            running.push_back(std::async(std::launch::async, [&] {
                for (int i = 0; i < perClient; ++i)
                    if (bench::request(port, "/api/status") != 200)
                        ++failed;
                return bench::threadProcessorSeconds();
            }));
        double clientSeconds = 0;
        for (auto& client : running)
            clientSeconds += client.get();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double answers = double(clients) * perClient;
        state.SetIterationTime(seconds);
        state.counters["answers_per_s"] = answers / seconds;
        state.counters["server_us_per_answer"] =
            (bench::processorSeconds() - processorBefore - clientSeconds) / answers * 1e6;
        state.counters["failed"] = failed.load();
    }
}
BENCHMARK(BM_LoopbackLoad)->Args({8, 50})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
