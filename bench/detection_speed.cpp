// Cost of one camera frame through JPEG decoding and person detection, and how many cameras one
// machine keeps at 15 detected frames per second.
//
// Frame/W/H/parallel/tiles: one frame of W × H pixels, one detector looking at the whole picture
//   and `tiles` tiles of it per call (0: the whole picture only, the detector as it was before
//   tiles); parallel 0 runs the call's networks one after the other on the calling thread, 1 side
//   by side on the shared detection workers.
//   Counters beside the total: the JPEG decode, the scaling into the network inputs, each network's
//   bare inference (body pose: every look of the call added up), the wall-clock time of all
//   networks of the call (networks_ms), the decoding of their outputs, in milliseconds per frame;
//   path_ratio is the whole frame's time (JPEG decode included) over networks_ms, detector_ratio
//   the detector's call alone over networks_ms; tiles_per_call the tiles looked at.
// Cameras/W/H: one detector per benchmark thread, its networks one after the other on that
//   thread, all threads busy at once, as cameras are; frames_per_s is the machine's total and
//   cameras_at_15fps its quotient.
// Network/N/W/H: network N (0 body pose, 1 faces) alone on one thread at the input for a W × H
//   picture, run after run: the engine's own speed, its efficiency over the thread's processor
//   time. Its label names the instruction set of the engine's kernels (isa=…, capped with
//   ONEDNN_MAX_CPU_ISA=AVX2, say), and vector_bits their vectors' width.
// FirstRun/N: network N made from its graph file and run once at the input of a 1280 × 720
//   picture, the graph read just before (untimed): what a detector's first picture waits for, the
//   engine's preparation of the weights included. A process prepares each graph once, so run one
//   iteration per process (--benchmark_filter=FirstRun/faces:0, say) and compare processes.
// NewSize/N: network N made and run once at the input of a 1024 × 768 picture after one at a
//   1280 × 720 picture's has run: what a new input size costs once the graph is prepared. One
//   iteration per process likewise.
//   Both report cpu_ms, the calling thread's processor time, beside the wall-clock time.
//
// Every run reports peak_gflops_per_core, one core's multiply-add peak measured in this process on
// the vectors of the instruction set the engine's kernels use;
// gflop_per_frame, the networks' work per frame counted from their graphs (two operations per
// multiply-add of the convolutions); and efficiency, the networks' operations per second over the
// peak of the cores that ran them (Frame: one core when its networks run one after the other;
// Cameras: every thread).
//
// The picture is messi5.jpg from the model cache (scripts/setup installs it), scaled to the frame.

#include "camera/JPEGDecoder.h"
#include "common/FmaPeak.h"
#include "common/ProcessorTime.h"
#include "detection/DNNPersonDetector.h"
#include "detection/DetectionWorkers.h"
#include "detection/NeuralEngine.h"
#include "detection/NeuralNetwork.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

constexpr double detectedFramesPerCamera = 15;

// The test photograph scaled to width × height and compressed as a camera sends it; empty when
// the model cache lacks it.
const std::vector<std::uint8_t>& cameraFrame(int width, int height) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> frames;
    std::lock_guard lock(mutex);
    auto& jpeg = frames[{width, height}];
    if (!jpeg.empty())
        return jpeg;
    std::ifstream file(DNNPersonDetector::defaultModelDirectory() / "messi5.jpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.empty())
        return jpeg;
    JPEGDecoder decoder;
    const ImageRef photo = decoder.decode(bytes);
    const cv::Mat source(photo->height, photo->width, CV_8UC4,
                         const_cast<std::uint8_t*>(photo->pixels.data()), photo->bytesPerRow);
    cv::Mat scaled;
    cv::resize(source, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, scaled.data, width, static_cast<int>(scaled.step), height, TJPF_BGRA, &out, &size,
                    TJSAMP_420, 85, 0) == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

std::unique_ptr<DNNPersonDetector> makeDetector(benchmark::State& state, DNNPersonDetector::Coverage coverage,
                                                DetectionWorkers* workers) {
    try {
        return std::make_unique<DNNPersonDetector>(DNNPersonDetector::defaultModelDirectory(), coverage,
                                                   workers);
    } catch (const PersonDetectorError& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// The graph of network N (0 body pose, 1 faces) and the detector's input for a width × height
// picture: long side 256, short side padded to a multiple of 32.
std::shared_ptr<const NeuralGraph> graphOf(bool faces) {
    const auto dir = DNNPersonDetector::defaultModelDirectory();
    return NeuralGraph::read(dir /
                             (faces ? DNNPersonDetector::faceModelFile : DNNPersonDetector::poseModelFile));
}

NeuralGraph::Shape inputFor(int width, int height) {
    const auto side = [&](int length) {
        const int scaled = static_cast<int>(std::lround(256.0 * length / std::max(width, height)));
        return static_cast<std::uint32_t>((scaled + 31) / 32 * 32);
    };
    return {side(height), side(width), 3};
}

// One core's peak for the vectors the engine's kernels use.
double enginePeak() {
    return bench::fmaPeakGflopsPerCore(NeuralEngine::inUse().vectorBits);
}

void Frame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool parallel = state.range(2) != 0;
    DNNPersonDetector::Coverage coverage;
    coverage.tilesPerCall = static_cast<int>(state.range(3));
    auto detector = makeDetector(state, coverage, parallel ? &DetectionWorkers::shared() : nullptr);
    const auto& jpeg = cameraFrame(width, height);
    if (!detector || jpeg.empty()) {
        if (detector)
            state.SkipWithError("messi5.jpg is missing from the model cache: run scripts/setup");
        return;
    }
    JPEGDecoder decoder;
    double decodeSeconds = 0, detectSeconds = 0;
    DNNPersonDetector::Timings sum, t;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ImageRef image = decoder.decode(jpeg);
        const auto decoded = std::chrono::steady_clock::now();
        decodeSeconds += std::chrono::duration<double>(decoded - start).count();
        benchmark::DoNotOptimize(detector->detect(*image, t));
        detectSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - decoded).count();
        sum.prepare += t.prepare;
        sum.pose += t.pose;
        sum.faces += t.faces;
        sum.decode += t.decode;
        sum.networks += t.networks;
        sum.tiles += t.tiles;
        sum.multiplyAdds += t.multiplyAdds;
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double n = static_cast<double>(state.iterations()) / 1000.0; // milliseconds per frame
    state.counters["jpeg_ms"] = decodeSeconds / n;
    state.counters["scale_ms"] = sum.prepare / n;
    state.counters["pose_net_ms"] = sum.pose / n;
    state.counters["face_net_ms"] = sum.faces / n;
    state.counters["inference_ms"] = (sum.pose + sum.faces) / n;
    state.counters["decode_ms"] = sum.decode / n;
    state.counters["networks_ms"] = sum.networks / n;
    state.counters["path_ratio"] = total / sum.networks;
    state.counters["detector_ratio"] = detectSeconds / sum.networks;
    state.counters["tiles_per_call"] = sum.tiles / static_cast<double>(state.iterations());
    const double peak = enginePeak();
    state.counters["peak_gflops_per_core"] = peak;
    state.counters["gflop_per_frame"] = 2e-9 * sum.multiplyAdds / static_cast<double>(state.iterations());
    // Side by side the networks share the cores with each other: their own time adds up to the
    // cores they held.
    state.counters["efficiency"] = 2e-9 * sum.multiplyAdds / (sum.pose + sum.faces) / peak;
}

void Cameras(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const double peak = enginePeak();
    auto detector = makeDetector(state, {}, nullptr);
    const auto& jpeg = cameraFrame(width, height);
    if (!detector || jpeg.empty())
        return;
    JPEGDecoder decoder;
    DNNPersonDetector::Timings t;
    double multiplyAdds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector->detect(*decoder.decode(jpeg), t));
        multiplyAdds += t.multiplyAdds;
    }
    // Each thread's own rate; the counters add the threads up, so the efficiency is averaged.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perSecond = static_cast<double>(state.iterations()) / seconds;
    state.counters["frames_per_s"] = perSecond;
    state.counters["cameras_at_15fps"] = perSecond / detectedFramesPerCamera;
    state.counters["peak_gflops_per_core"] = benchmark::Counter(peak, benchmark::Counter::kAvgThreads);
    state.counters["gflop_per_frame"] = benchmark::Counter(
        2e-9 * multiplyAdds / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
    state.counters["efficiency"] =
        benchmark::Counter(2e-9 * multiplyAdds / seconds / peak, benchmark::Counter::kAvgThreads);
}

void Network(benchmark::State& state) {
    const bool faces = state.range(0) != 0;
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    std::unique_ptr<NeuralNetwork> network;
    try {
        network = std::make_unique<NeuralNetwork>(graphOf(faces), inputFor(width, height));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::fill(network->input().begin(), network->input().end(), 0.25f);
    const double cpuStart = bench::threadProcessorSeconds();
    for (auto _ : state)
        network->run();
    // Over the processor time the thread had: time taken by other processes on a shared machine
    // is not the engine's.
    const double gflop = 2e-9 * network->multiplyAdds() * static_cast<double>(state.iterations());
    const double gflops = gflop / (bench::threadProcessorSeconds() - cpuStart);
    const NeuralEngine engine = NeuralEngine::inUse();
    const double peak = bench::fmaPeakGflopsPerCore(engine.vectorBits);
    state.SetLabel("isa=" + engine.isa);
    state.counters["vector_bits"] = engine.vectorBits;
    state.counters["peak_gflops_per_core"] = peak;
    state.counters["gflop_per_frame"] = 2e-9 * network->multiplyAdds();
    state.counters["gflops"] = gflops;
    state.counters["efficiency"] = gflops / peak;
}

// One network made and run once, timed, after `before` (untimed).
void madeAndRun(benchmark::State& state, NeuralGraph::Shape shape,
                const std::function<std::shared_ptr<const NeuralGraph>()>& before) {
    const bool faces = state.range(0) != 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<const NeuralGraph> graph;
        try {
            graph = before ? before() : graphOf(faces);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.ResumeTiming();
        const double cpuStart = bench::threadProcessorSeconds();
        NeuralNetwork network(graph, shape);
        network.run();
        cpuSeconds += bench::threadProcessorSeconds() - cpuStart;
    }
    state.counters["cpu_ms"] = 1000 * cpuSeconds / static_cast<double>(state.iterations());
}

void FirstRun(benchmark::State& state) {
    madeAndRun(state, inputFor(1280, 720), nullptr);
}

void NewSize(benchmark::State& state) {
    const bool faces = state.range(0) != 0;
    madeAndRun(state, inputFor(1024, 768), [faces] {
        auto graph = graphOf(faces);
        NeuralNetwork(graph, inputFor(1280, 720)).run();
        return graph;
    });
}

// Both networks, one iteration each (see FirstRun).
void oncePerNetwork(benchmark::internal::Benchmark* b) {
    b->ArgName("faces")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

} // namespace

BENCHMARK(Frame)
    ->ArgNames({"w", "h", "parallel", "tiles"})
    ->ArgsProduct({{1280}, {720}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(Network)
    ->ArgNames({"faces", "w", "h"})
    ->Args({0, 1280, 720})
    ->Args({1, 1280, 720})
    ->Args({0, 768, 576})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(FirstRun)->Apply(oncePerNetwork);
BENCHMARK(NewSize)->Apply(oncePerNetwork);

BENCHMARK(Cameras)
    ->ArgNames({"w", "h"})
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Threads(cores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
