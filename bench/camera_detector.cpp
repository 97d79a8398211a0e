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
//
// The picture is messi5.jpg from the model cache (scripts/setup installs it), scaled to the frame.

#include "camera/DNNPersonDetector.h"
#include "camera/DetectionWorkers.h"
#include "camera/JPEGDecoder.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <chrono>
#include <fstream>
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
        return std::make_unique<DNNPersonDetector>(DNNPersonDetector::defaultModelDirectory(), coverage, workers);
    } catch (const PersonDetectorError& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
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
}

void Cameras(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto detector = makeDetector(state, {}, nullptr);
    const auto& jpeg = cameraFrame(width, height);
    if (!detector || jpeg.empty())
        return;
    JPEGDecoder decoder;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(detector->detect(*decoder.decode(jpeg)));
    // Each thread's own rate; the counters add the threads up.
    const double perSecond = static_cast<double>(state.iterations()) /
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames_per_s"] = perSecond;
    state.counters["cameras_at_15fps"] = perSecond / detectedFramesPerCamera;
}

const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

} // namespace

BENCHMARK(Frame)
    ->ArgNames({"w", "h", "parallel", "tiles"})
    ->ArgsProduct({{1280}, {720}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(Cameras)
    ->ArgNames({"w", "h"})
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Threads(cores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
