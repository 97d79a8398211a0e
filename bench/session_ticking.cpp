// The cost of running connected camera sessions: each ticks every 33 ms with tracking on while a
// feeder delivers a pose and a frame with two people 30 times a second. Reports the CPU share one
// session takes and the tick gaps, to see how many sessions one machine carries before ticks slip
// past 40 ms.
#include "common/ProcessorTime.h"
#include "session/CameraSession.h"
#include "support/FakeTransport.h"
#include "tracking/HostTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Connects the sessions one after another on a shared runtime, then turns tracking on for each,
// all before the measured loop, so set-up stays out of the figures. Each measured pass lets a
// feeder thread push into every fake camera for three seconds while this thread sleeps, reads
// processor time and clock around that span, and then works out gaps from the tick times the
// sessions recorded. The sessions are disconnected while the runtime still exists.
void SessionsTicking(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    async::Runtime runtime;
    std::vector<std::shared_ptr<test::FakeTransport>> cameras;
    std::vector<std::shared_ptr<CameraSession>> sessions;
    for (int i = 0; i < count; ++i) {
        auto camera = std::make_shared<test::FakeTransport>();
        auto session = CameraSession::create(TrackingSettings{}, {}, camera, camera, 3s, runtime.executor());
        async::blockOn(runtime.executor(), [&] { return session->connect(); });
        async::blockOn(runtime.executor(), [&] { return session->setTracking(true); });
        cameras.push_back(camera);
        sessions.push_back(session);
    }

    double cpu = 0, seconds = 0, worstGap = 0, p99Gap = 0;
    for (auto _ : state) {
        std::atomic<bool> running = true;
        std::thread feeder([&] {
            auto next = std::chrono::steady_clock::now();
            double phase = 0;
            while (running) {
                // Some 91 rounds fit in three seconds, so the phase reaches about 0.9 and the pan
                // moves from 0 to nearly 8 degrees without turning back.
                phase += 0.01;
                double now = hostTime();
                for (auto& camera : cameras) {
                    camera->pushState(PTZState{10 * std::sin(phase), 0, 60, false, now});
                    DetectionFrame frame;
                    frame.arrivalTime = now;
                    frame.detections = {
                        Detection::fromBody(Rect{0.45 + 0.1 * std::sin(phase), 0.2, 0.1, 0.5}, 0.1),
                        Detection::fromBody(Rect{0.1, 0.25, 0.1, 0.45}, 0.1)};
                    camera->pushFrame(std::move(frame));
                }
                // Advancing a fixed deadline keeps the average rate: after a round longer than 33
                // ms the sleep returns at once and the feeder catches up.
                next += 33ms;
                std::this_thread::sleep_until(next);
            }
        });
        const double startCpu = bench::processorSeconds();
        const double start = hostTime();
        std::this_thread::sleep_for(3s);
        running = false;
        // The thread uses locals by reference, so it must end before they do. The join can wait
        // out its last sleep, hence the measured span below instead of a flat 3 s.
        feeder.join();
        cpu += bench::processorSeconds() - startCpu;
        seconds += hostTime() - start;

        std::vector<double> gaps;
        for (auto& session : sessions) {
            auto diagnostics = async::blockOn(runtime.executor(), [&] { return session->diagnostics(); });
            const auto& ticks = diagnostics.ticks;
            for (std::size_t i = 1; i < ticks.size(); ++i)
                if (ticks[i].time > start + 0.5) // skip the start-up
                    gaps.push_back(ticks[i].time - ticks[i - 1].time);
        }
        std::sort(gaps.begin(), gaps.end());
        // With 200 gaps the index is 198; up to 100 gaps it is the last one, so both figures
        // agree.
        if (!gaps.empty()) {
            worstGap = std::max(worstGap, gaps.back());
            p99Gap = std::max(p99Gap, gaps[gaps.size() * 99 / 100]);
        }
    }
    for (auto& session : sessions)
        async::blockOn(runtime.executor(), [&] { return session->disconnect(); });
    // Percent of one core: 1.5 processor seconds over 3 s with 8 sessions gives 6.25.
    state.counters["cpu_per_session_pct"] = 100 * cpu / seconds / count;
    state.counters["p99_tick_gap_ms"] = p99Gap * 1000;
    state.counters["worst_tick_gap_ms"] = worstGap * 1000;
}

} // namespace

BENCHMARK(SessionsTicking)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
