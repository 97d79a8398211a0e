// Memory over a long run of the whole core: the demo camera tracking, one network camera (the fake
// camera on loopback, in a process of its own) streaming Motion-JPEG pictures of walking people to the real
// person detector, and remote-control clients asking for the status list, a camera's status and its
// diagnostics. The resident set size is sampled from /proc/self/status; the program prints every sample and,
// at the end, the growth over the second half of the run as a share of the size at the start of
// that half, with the slope of a straight line fitted to the second half.
//
//   VELMORA_SOAK_MINUTES   length of the run (default 120)
//   VELMORA_SOAK_SAMPLE_S  seconds between samples (default 30)
//   VELMORA_SAMPLE_DATA    where vtest.avi lies (default: opencv-doc's data folder)
//   VELMORA_SOAK_DEFAULT_ALLOCATOR=1  leave the allocator as glibc sets it up, instead of
//                          configuring it (and returning free memory) as the application's main() does
//   VELMORA_SOAK_ABRUPT_END=1  end without tearing anything down, so that a heap profiler
//                          (heaptrack) reports everything still held at the end as leaked
//
// Run: VELMORA_SOAK_MINUTES=120 build/bench/bench_soak_memory

#include "async/AllocatorSetup.h"
#include "async/Task.h"
#include "common/AppLoop.h"
#include "common/ChildProcess.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
#include "model/TransportFactory.h"
#include "remote/RemoteControl.h"
#include "support/FakeCamera.h"
#include "support/LabelledPeople.h"
#include "tracking/HostTime.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;
using namespace std::chrono_literals;

double setting(const char* name, double fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    try {
        return std::stod(value);
    } catch (...) {
        return fallback;
    }
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// What the allocator holds, in MB: handed out to the program (small blocks and mapped ones) and
// kept free inside its arenas. A leak or a cache without bound grows the first; fragmentation
// of the arenas grows the second.
struct HeapUse {
    double inUse = 0, free = 0;
    int arenas = 0;
};
HeapUse heapUse() {
    const struct mallinfo2 info = ::mallinfo2();
    constexpr double mb = 1024.0 * 1024.0;
    HeapUse use{static_cast<double>(info.uordblks + info.hblkhd) / mb,
                static_cast<double>(info.fordblks) / mb};
    char* text = nullptr;
    std::size_t size = 0;
    if (FILE* out = ::open_memstream(&text, &size)) {
        ::malloc_info(0, out);
        std::fclose(out);
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
            ++use.arenas;
        std::free(text);
    }
    return use;
}

std::string jpegOf(const Image& image) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(handle, image.pixels.data(), image.width, image.bytesPerRow, image.height,
                                   TJPF_BGRA, &out, &size, TJSAMP_420, 85, 0);
    tjDestroy(handle);
    std::string jpeg = failed ? std::string() : std::string(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    return jpeg;
}

// The fake camera in a child process, streaming frames of vtest.avi with four to six people each,
// seven a second (the detector finds some twenty people a second); it ends with the object.
class CameraProcess {
public:
    CameraProcess()
        : child_([](auto handOver) {
              std::vector<std::string> pictures;
              try {
                  for (const auto& picture : test::loadLabelledPeople())
                      if (picture.name.rfind("vtest.avi", 0) == 0)
                          pictures.push_back(jpegOf(*picture.image));
              } catch (const std::exception& e) {
                  std::fprintf(stderr, "%s\n", e.what());
              }
              if (pictures.empty())
                  return;
              test::FakeCamera camera;
              camera.setVideo(pictures, 7);
              handOver(camera.port());
          }) {}
    bool ok() const { return child_.value().value_or(0) != 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(*child_.value()); }

private:
    ChildProcess<std::uint16_t> child_;
};

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

void BM_MemoryOverALongRun(benchmark::State& state) {
    const double minutes = setting("VELMORA_SOAK_MINUTES", 120);
    const double sampleSeconds = std::max(1.0, setting("VELMORA_SOAK_SAMPLE_S", 30));
    // As the application's main() does, before any thread starts.
    const bool configured = setting("VELMORA_SOAK_DEFAULT_ALLOCATOR", 0) == 0;
    if (configured)
        configureAllocator();
    // The fake camera runs in a process of its own, as a real camera would (it records every request
    // it gets, which must not count as the application's memory); forked before any thread starts.
    CameraProcess camera;
    std::optional<FreeMemoryReturn> freeMemoryReturn;
    if (configured)
        freeMemoryReturn.emplace();
    if (!camera.ok()) {
        state.SkipWithError("the fake camera did not start (are the frames of vtest.avi there?)");
        return;
    }
    ModelStage stage(makeNetworkCameraTransport);
    auto& model = stage.model;
    auto& remote = stage.remote;
    const int port = stage.port;
    CameraConfig network;
    network.name = "Soak";
    network.host = camera.host();
    model->addCamera(network, std::string());

    auto allConnected = [&] {
        return std::all_of(model->cameras().begin(), model->cameras().end(),
                           [](const auto& c) { return c->connection() == ConnectionStatus::connected; });
    };
    if (!serveUntil([&] { return !remote->apiProblem(); }) || !serveUntil(allConnected)) {
        state.SkipWithError("the cameras or the remote control did not come up");
        return;
    }

    std::atomic<bool> running{true};
    std::atomic<long> requests{0}, failed{0};
    std::vector<std::thread> clients;
    auto client = [&](std::vector<std::string> paths, std::chrono::milliseconds pause) {
        return std::thread([&, paths = std::move(paths), pause] {
            for (std::size_t i = 0; running; ++i) {
                if (request(port, paths[i % paths.size()]) != 200)
                    failed.fetch_add(1);
                requests.fetch_add(1);
                std::this_thread::sleep_for(pause);
            }
        });
    };
    // Tracking on first, through the interface, for both cameras; the answer needs the main thread.
    auto tracking =
        std::async(std::launch::async, [&] { return request(port, "/api/cameras/all/tracking/on"); });
    serveUntil([&] { return tracking.wait_for(0s) == std::future_status::ready; });
    if (tracking.get() != 200) {
        state.SkipWithError("tracking did not start");
        return;
    }
    for (int i = 0; i < 3; ++i)
        clients.push_back(client({"/api/status", "/api/cameras/1", "/api/cameras/2"}, 20ms));
    clients.push_back(client({"/api/cameras/1/diagnostics", "/api/cameras/2/diagnostics"}, 2s));

    const auto watched = model->cameras().back();
    auto peoplePerSecond = [&] {
        const SessionDiagnostics logs = diagnosticsOf(*watched);
        if (logs.frameTimes.size() < 2)
            return 0.0;
        long people = 0;
        for (std::size_t i = 1; i < logs.frameDetections.size(); ++i)
            people += logs.frameDetections[i];
        return static_cast<double>(people) / (logs.frameTimes.back() - logs.frameTimes.front());
    };

    std::vector<double> times, sizes;
    double people = 0;
    for (auto _ : state) {
        const double start = hostTime();
        const double end = start + minutes * 60;
        std::printf("# minutes  rss_MB  heap_in_use_MB  heap_free_MB  arenas  requests  people_per_s\n");
        while (hostTime() < end) {
            const double now = hostTime();
            times.push_back((now - start) / 60);
            sizes.push_back(residentMegabytes());
            people = peoplePerSecond();
            const HeapUse heap = heapUse();
            std::printf("%8.2f %8.1f %8.1f %8.1f %4d %9ld %8.1f\n", times.back(), sizes.back(), heap.inUse,
                        heap.free, heap.arenas, requests.load(), people);
            std::fflush(stdout);
            const double next = std::min(end, now + sampleSeconds);
            serveUntil([&] { return hostTime() >= next; },
                       std::chrono::milliseconds(static_cast<long>((next - now) * 1000) + 1000));
        }
        times.push_back((hostTime() - start) / 60);
        sizes.push_back(residentMegabytes());
    }
    running = false;
    for (auto& t : clients)
        t.join();

    const std::size_t half = times.size() / 2;
    const std::vector<double> lateTimes(times.begin() + half, times.end());
    const std::vector<double> lateSizes(sizes.begin() + half, sizes.end());
    const std::vector<double> earlyTimes(times.begin(), times.begin() + half);
    const std::vector<double> earlySizes(sizes.begin(), sizes.begin() + half);
    const double lateSlope = slope(lateTimes, lateSizes);
    const double lateStart = lateSizes.empty() ? 0 : lateSizes.front();
    // Growth along the fitted line, so that one noisy sample at either end does not decide it.
    const double lateGrowth = lateTimes.size() < 2 ? 0 : lateSlope * (lateTimes.back() - lateTimes.front());
    state.counters["rss_start_MB"] = sizes.front();
    state.counters["rss_half_MB"] = lateStart;
    state.counters["rss_end_MB"] = sizes.back();
    state.counters["first_half_MB_per_min"] = slope(earlyTimes, earlySizes);
    state.counters["second_half_MB_per_min"] = lateSlope;
    state.counters["second_half_growth_pct"] = lateStart > 0 ? 100 * lateGrowth / lateStart : 0;
    state.counters["people_per_s"] = people;
    state.counters["requests"] = static_cast<double>(requests.load());
    state.counters["failed"] = static_cast<double>(failed.load());
    std::printf("# second half: %.3f MB/min, growth %.2f %% of %.1f MB\n", lateSlope,
                lateStart > 0 ? 100 * lateGrowth / lateStart : 0, lateStart);
    std::fflush(stdout);
    // For a heap profiler: end here, so that everything still held counts as left over.
    if (setting("VELMORA_SOAK_ABRUPT_END", 0) != 0)
        std::_Exit(0);
}
BENCHMARK(BM_MemoryOverALongRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
