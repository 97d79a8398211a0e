// The remote control under load: several clients on 127.0.0.1 ask for the status list, one
// connection per request as button panels do, while the demo camera tracks. Reports requests per
// second, latency percentiles, failed requests, and the spacing of the camera's control ticks
// during the load next to an idle stretch of the same length (a tick follows the previous one
// 33 ms after it ended, so a gap well above that is a slipped tick).

#include "async/Task.h"
#include "common/AppLoop.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "remote/RemoteControl.h"
#include "support/LoopbackSocket.h"
#include "tracking/HostTime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;
using namespace std::chrono_literals;

void spinFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    serveUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// One request on its own connection whose answer carries the whole body its length announces; the
// status code, 0 when there was no complete answer.
int request(int port, const std::string& head, std::string& reply) {
    const int status = exchange(port, head, reply);
    const auto length = reply.find("Content-Length: ");
    const auto body = reply.find("\r\n\r\n");
    if (status == 0 || length == std::string::npos || body == std::string::npos ||
        reply.size() - body - 4 != std::stoul(reply.substr(length + 16)))
        return 0;
    return status;
}

// The application with its demo camera tracking and remote control on, in a folder of its own.
class Stage {
public:
    Stage() {
        port = stage_.port;
        camera = stage_.model->cameras().front();
        ok = serveUntil([&] { return !stage_.remote->apiProblem(); }) &&
             serveUntil([&] { return camera->connection() == ConnectionStatus::connected; });
        std::string reply;
        auto tracking = std::async(std::launch::async, [&] {
            return request(port, "GET /api/cameras/1/tracking/on HTTP/1.1\r\n\r\n", reply);
        });
        ok = ok && serveUntil([&] { return tracking.wait_for(0s) == std::future_status::ready; }) &&
             tracking.get() == 200 && camera->isTracking();
    }

    // The tick times logged between two moments.
    std::vector<double> tickTimes(double from, double to) const {
        const SessionDiagnostics logs = diagnosticsOf(*camera);
        std::vector<double> times;
        for (const auto& tick : logs.ticks)
            if (tick.time >= from && tick.time <= to)
                times.push_back(tick.time);
        return times;
    }

    int port = 0;
    bool ok = false;
    std::shared_ptr<CameraModel> camera;

private:
    ModelStage stage_;
};

std::vector<double> gaps(const std::vector<double>& times) {
    std::vector<double> result;
    for (std::size_t i = 1; i < times.size(); ++i)
        result.push_back(times[i] - times[i - 1]);
    return result;
}

// Arguments: number of clients; 4000 status requests in all.
void BM_StatusRequestsWhileTracking(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    constexpr int totalRequests = 4000;
    Stage stage;
    if (!stage.ok) {
        state.SkipWithError("the demo camera did not come up tracking");
        return;
    }
    const std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    for (auto _ : state) {
        // An idle stretch first, for the tick spacing without requests.
        const double idleStart = hostTime();
        spinFor(2s);
        const double idleEnd = hostTime();

        const double loadStart = hostTime();
        const Load load = loadFrom(clients, totalRequests, [&] {
            std::string reply;
            return request(stage.port, head, reply) == 200 && reply.find("\"ok\": true") != std::string::npos;
        });
        const double loadEnd = hostTime();
        const std::vector<double>& latencies = load.latencies;
        const auto idleGaps = gaps(stage.tickTimes(idleStart, idleEnd));
        const auto loadGaps = gaps(stage.tickTimes(loadStart, loadEnd));

        state.SetIterationTime(loadEnd - loadStart);
        state.counters["requests"] = static_cast<double>(latencies.size());
        state.counters["failed"] = load.failed;
        state.counters["req_per_s"] = static_cast<double>(latencies.size()) / (loadEnd - loadStart);
        state.counters["p50_ms"] = percentile(latencies, 0.5) * 1000;
        state.counters["p99_ms"] = percentile(latencies, 0.99) * 1000;
        state.counters["max_ms"] = percentile(latencies, 1.0) * 1000;
        state.counters["idle_tick_p99_ms"] = percentile(idleGaps, 0.99) * 1000;
        state.counters["idle_tick_max_ms"] = percentile(idleGaps, 1.0) * 1000;
        state.counters["load_tick_p50_ms"] = percentile(loadGaps, 0.5) * 1000;
        state.counters["load_tick_p99_ms"] = percentile(loadGaps, 0.99) * 1000;
        state.counters["load_tick_max_ms"] = percentile(loadGaps, 1.0) * 1000;
        if (load.failed > 0)
            state.SkipWithError("some status requests failed");
    }
}
BENCHMARK(BM_StatusRequestsWhileTracking)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
