// How many cameras one machine follows at 15 detected frames per second through the whole client
// path: the Motion-JPEG stream over loopback HTTP, the newest-picture hand-off, JPEG decoding and
// the person detector on the detection workers that every camera shares (one per core), up to the
// frames the session reads.
//
// Cameras/N/W: N fake cameras on loopback, each sending the test photograph scaled to W × W·9/16
// at 30 pictures per second, each read by its own XCClient with its own detector. The counters:
// frames_per_camera_per_s is the detected frames each camera delivered per second (the camera
// sends 30; a busy machine delivers fewer and drops the rest, never queues them),
// slowest_camera_per_s the lowest camera's rate, and cameras_at_15fps is N when the slowest camera
// kept 15 frames per second, else 0.
//
// Whole/N/W: the same with the detector looking at the whole picture only (no tiles), as it did
// before it looked closely at tiles for small people, for comparison in the same run.
//
// Path/N/W: the same without the detector (decoding only), to show what the path itself costs.
//
// Every run also reports the machine's cores and cameras_per_core: N / cores when the slowest
// camera kept 15 frames per second, else 0; latency_ms, the median time from a picture's arrival
// to its detections reaching the reader; longest_gap_ms, the longest wait of any camera's reader
// for its next frame (a stall of its video, such as a network made for a new input size would
// cause, shows here); rss_mb, the process's resident memory at the end of the window (run one N
// per process to compare N); and, measured over the window,
// peak_gflops_per_core (one core's multiply-add peak, measured in this process on the vectors of
// the detector engine's kernels), gflop_per_frame (the networks' work per delivered frame, two
// operations per multiply-add), cores_busy (processor time over wall time), efficiency (the
// networks' operations per second over cores_busy × peak) and machine_efficiency (the same over
// every core's peak).
//
// The photograph is messi5.jpg from the model cache (scripts/setup installs it).

#include "async/Task.h"
#include "camera/XCClient.h"
#include "common/CameraPicture.h"
#include "common/FmaPeak.h"
#include "common/ProcessorTime.h"
#include "detection/DNNPersonDetector.h"
#include "detection/NeuralEngine.h"
#include "detection/NeuralNetwork.h"
#include "support/FakeCamera.h"
#include "tracking/HostTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::bench;
using namespace std::chrono_literals;

namespace {

constexpr double sentFramesPerSecond = 30;
constexpr double wantedFramesPerSecond = 15;
constexpr auto window = 4s;

enum class Detector { none, wholePicture, product };

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

void run(benchmark::State& state, Detector kind) {
    const bool detecting = kind != Detector::none;
    const int count = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const std::string picture = cameraPicture(width, width * 9 / 16);
    if (picture.empty()) {
        state.SkipWithError("messi5.jpg is missing from the model cache: run scripts/setup");
        return;
    }
    const double peak = bench::fmaPeakGflopsPerCore(NeuralEngine::inUse().vectorBits);
    try {
        DNNPersonDetector probe;
    } catch (const PersonDetectorError& e) {
        state.SkipWithError(e.what());
        return;
    }

    std::vector<std::unique_ptr<test::FakeCamera>> cameras;
    std::vector<std::shared_ptr<XCClient>> clients;
    for (int i = 0; i < count; ++i) {
        cameras.push_back(std::make_unique<test::FakeCamera>());
        cameras.back()->setVideo({picture}, sentFramesPerSecond);
        XCClient::DetectorFactory factory;
        if (kind == Detector::product)
            factory = [] { return std::make_shared<DNNPersonDetector>(); };
        else if (kind == Detector::wholePicture)
            factory = [] {
                return std::make_shared<DNNPersonDetector>(DNNPersonDetector::defaultModelDirectory(),
                                                           DNNPersonDetector::Coverage{1, 0});
            };
        clients.push_back(XCClient::create(cameras.back()->host(), "", "", 0, factory));
    }

    double slowest = 0, total = 0, multiplyAdds = 0, cpuSeconds = 0, wallSeconds = 0, rss = 0;
    std::vector<double> latencies;
    std::vector<double> lastFrame(count, 0), longestGap(count, 0);
    std::mutex latencyMutex; // guards the three above
    for (auto _ : state) {
        std::vector<std::atomic<int>> frames(count);
        std::vector<std::atomic<int>> people(count);
        std::vector<async::TaskHandle> readers;
        std::atomic<bool> measuring = false;
        latencies.clear();
        for (int i = 0; i < count; ++i) {
            readers.push_back(async::TaskHandle::spawn(
                async::Runtime::shared().executor(),
                [stream = clients[i]->frames(), &frames, &people, &measuring, &latencies, &lastFrame,
                 &longestGap, &latencyMutex, i]() mutable -> asio::awaitable<void> {
                    for (;;) {
                        auto next = stream.next();
                        auto frame = co_await std::move(next);
                        if (!frame)
                            co_return;
                        const double now = hostTime();
                        std::lock_guard lock(latencyMutex);
                        if (measuring) {
                            ++frames[i];
                            people[i] += static_cast<int>(frame->detections.size());
                            latencies.push_back(now - frame->arrivalTime);
                            longestGap[i] = std::max(longestGap[i], now - lastFrame[i]);
                        }
                        lastFrame[i] = now;
                    }
                }));
        }
        // The detectors load their networks with the first picture: measure once they run.
        std::this_thread::sleep_for(3s);
        const double macStart = NeuralNetwork::multiplyAddsRun();
        const double cpuStart = bench::processorSeconds();
        measuring = true;
        const double start = hostTime();
        std::this_thread::sleep_for(window);
        measuring = false;
        const double seconds = hostTime() - start;
        multiplyAdds = NeuralNetwork::multiplyAddsRun() - macStart;
        cpuSeconds = bench::processorSeconds() - cpuStart;
        wallSeconds = seconds;
        rss = residentMegabytes();
        for (auto& reader : readers)
            reader.cancel();
        for (auto& reader : readers) {
            while (!reader.isFinished())
                std::this_thread::sleep_for(1ms);
        }
        state.SetIterationTime(seconds);
        slowest = 1e9;
        total = 0;
        int found = 0;
        for (int i = 0; i < count; ++i) {
            slowest = std::min(slowest, frames[i] / seconds);
            total += frames[i] / seconds;
            found += people[i];
        }
        if (detecting && found == 0)
            state.SkipWithError("the detector found nobody in the photograph");
    }
    state.counters["frames_per_camera_per_s"] = total / count;
    state.counters["slowest_camera_per_s"] = slowest;
    state.counters["cameras_at_15fps"] = slowest >= wantedFramesPerSecond ? count : 0;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    state.counters["cores"] = cores;
    state.counters["cameras_per_core"] =
        slowest >= wantedFramesPerSecond ? static_cast<double>(count) / cores : 0;
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_ms"] = latencies.empty() ? 0 : 1000 * latencies[latencies.size() / 2];
    state.counters["longest_gap_ms"] = 1000 * *std::max_element(longestGap.begin(), longestGap.end());
    state.counters["rss_mb"] = rss;
    const double gflops = 2e-9 * multiplyAdds / wallSeconds;
    const double busy = cpuSeconds / wallSeconds;
    state.counters["peak_gflops_per_core"] = peak;
    state.counters["gflop_per_frame"] = total > 0 ? 2e-9 * multiplyAdds / (total * wallSeconds) : 0;
    state.counters["cores_busy"] = busy;
    state.counters["efficiency"] = busy > 0 ? gflops / (busy * peak) : 0;
    state.counters["machine_efficiency"] = gflops / (cores * peak);
    clients.clear();
    cameras.clear();
}

void Cameras(benchmark::State& state) {
    run(state, Detector::product);
}

void Whole(benchmark::State& state) {
    run(state, Detector::wholePicture);
}

void Path(benchmark::State& state) {
    run(state, Detector::none);
}

} // namespace

BENCHMARK(Path)
    ->Args({1, 1280})
    ->Args({12, 1280})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Whole)
    ->ArgsProduct({{1, 4, 8}, {1280}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cameras)
    ->ArgsProduct({{1, 2, 4, 6, 8, 10, 12, 16}, {1280}})
    ->Args({4, 1920})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
