// Cost of one remote request: reading its head, routing it, writing the JSON answer, and the whole
// round trip over a loopback connection.

#include "remote/APIRouter.h"
#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"
#include "remote/HTTPServer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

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
    asio::io_context serverContext;
    auto work = asio::make_work_guard(serverContext);
    std::thread runner([&] { serverContext.run(); });
    HTTPServer::Options options;
    options.address = asio::ip::make_address("127.0.0.1");
    unsigned short port;
    {
        asio::io_context probeContext;
        asio::ip::tcp::acceptor probe(probeContext, {asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    auto server = std::make_unique<HTTPServer>(serverContext.get_executor(), port, answer, options);
    std::promise<void> ready;
    server->start([&](std::optional<std::string>) { ready.set_value(); });
    ready.get_future().wait();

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
    server.reset();
    work.reset();
    runner.join();
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

} // namespace
