// A bounded load: several clients ask for the status list at once while the demo camera tracks.
// Every request must be answered in full, and the camera's control tick must keep running. The
// figures are printed; the measured run lives in bench/model_remote_load.cpp.

#include "RemoteTestSupport.h"

#include "tracking/HostTime.h"

#include <algorithm>
#include <iostream>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

using RemoteLoadTest = RemoteFixture;

// What one client thread hands back through its future. Each thread fills its own log and the test
// merges them once the threads are done, so nothing is shared and no lock is needed.
struct ClientLog {
    std::vector<double> latencies; // seconds
    std::vector<std::string> failures;
};

TEST_F(RemoteLoadTest, ConcurrentStatusRequestsAllSucceedWhileTheDemoCameraTracks) {
    enableRemote();
    ASSERT_TRUE(waitConnected(0));
    ASSERT_EQ(get("/api/cameras/1/tracking/on").body["tracking"], true);

    constexpr int clients = 4;
    constexpr int requestsPerClient = 250;
    const std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Copied so that the client threads hold the number itself and never reach into the fixture.
    const int serverPort = port;
    const double loadStart = hostTime();
    // Declared after head, which the threads read by reference. If an assertion returns early,
    // these futures go first, and a future from std::async waits for its thread before it goes.
    std::vector<std::future<ClientLog>> running;
    for (int c = 0; c < clients; ++c) {
        // The launch policy must be async: a deferred task would never report ready to the poll
        // below.
        running.push_back(std::async(std::launch::async, [&head, serverPort] {
            ClientLog log;
            for (int i = 0; i < requestsPerClient; ++i) {
                const double sent = hostTime();
                Answer answer = exchangeBlocking(serverPort, head);
                log.latencies.push_back(hostTime() - sent);
                // The order matters: a discarded body throws when indexed by key, and the camera
                // count is checked before element 0 is read.
                if (answer.status != 200 || answer.body.is_discarded() || answer.body["ok"] != true ||
                    answer.body["cameras"].size() != 1 || answer.body["cameras"][0]["tracking"] != true)
                    log.failures.push_back(answer.raw.substr(0, 300));
            }
            return log;
        }));
    }
    ASSERT_TRUE(serveUntil([&] {
        // A zero timeout only polls, so this thread is free to go on serving between looks.
        return std::all_of(running.begin(), running.end(),
                           [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
    }));
    const double loadEnd = hostTime();

    std::vector<double> latencies;
    for (auto& f : running) {
        ClientLog log = f.get();
        for (const auto& failure : log.failures)
            ADD_FAILURE() << "failed request: " << failure;
        latencies.insert(latencies.end(), log.latencies.begin(), log.latencies.end());
    }
    ASSERT_EQ(latencies.size(), std::size_t(clients * requestsPerClient));

    // The control tick is still alive after the load; its spacing during the load is a figure.
    auto demo = camera(0);
    SessionDiagnostics logs;
    // The last fetch stays in logs for the figures below, so it reaches past the end of the load.
    EXPECT_TRUE(waitUntil([&] {
        logs = runOnMain([demo] { return demo->diagnostics(); });
        return !logs.ticks.empty() && logs.ticks.back().time > loadEnd;
    }));
    std::vector<double> tickTimes;
    for (const auto& tick : logs.ticks)
        if (tick.time >= loadStart && tick.time <= loadEnd)
            tickTimes.push_back(tick.time);
    // Stays 0 when fewer than two ticks fall into the load.
    double longestGap = 0;
    for (std::size_t i = 1; i < tickTimes.size(); ++i)
        longestGap = std::max(longestGap, tickTimes[i] - tickTimes[i - 1]);

    std::sort(latencies.begin(), latencies.end());
    // With 1000 sorted latencies this is index 990, and the median is index 500. Multiplying
    // before dividing keeps the whole-number arithmetic exact.
    const double p99 = latencies[latencies.size() * 99 / 100];
    std::cout << "[ figures  ] " << latencies.size() << " status requests from " << clients << " clients in "
              << (loadEnd - loadStart) << " s: " << latencies.size() / (loadEnd - loadStart)
              << " requests/s, median " << latencies[latencies.size() / 2] * 1000 << " ms, p99 " << p99 * 1000
              << " ms; " << tickTimes.size() << " ticks, longest tick gap " << longestGap * 1000 << " ms\n";
}

} // namespace
