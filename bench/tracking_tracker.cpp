// Cost of one subject-tracker update per video frame, with 1, 4 and 12 people walking across the
// picture, and the heap allocations it makes once warm (reported as allocsPerUpdate; it must be 0).
#include "common/AllocationCount.h"
#include "tracking/Geometry.h"
#include "tracking/SubjectTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace velmora;

// People spread over the picture, each pacing left and right at its own speed.
std::vector<Detection> frame(int people, double time, const PTZState& ptz) {
    std::vector<Detection> detections;
    detections.reserve(people);
    for (int k = 0; k < people; ++k) {
        const double home = -25 + 50.0 * (k + 0.5) / people;
        const double pan = home + 1.5 * std::sin(time * (0.5 + 0.1 * k));
        const Point head = Geometry::screenPoint({pan, 2}, ptz);
        detections.emplace_back(Rect{head.x - 0.03, head.y - 0.02, 0.06, 0.35}, head, k % 2 == 0,
                                head.y + 0.6);
    }
    return detections;
}

void subjectTrackerUpdate(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    const PTZState ptz{0, 0, 60, false, 0};
    constexpr int frameCount = 300;
    std::vector<std::vector<Detection>> frames;
    for (int i = 0; i < frameCount; ++i)
        frames.push_back(frame(people, i / 30.0, ptz));

    SubjectTracker tracker;
    double time = 0;
    auto step = [&](int i) {
        time += 1 / 30.0;
        tracker.update(frames[i % frameCount], ptz, time);
    };
    for (int i = 0; i < 60; ++i) // warm: every buffer has reached its size
        step(i);

    long allocated = 0;
    int i = 0;
    for (auto _ : state) {
        const long before = bench::allocationCount();
        step(i++);
        allocated += bench::allocationCount() - before;
        benchmark::DoNotOptimize(tracker.tracks.data());
    }
    state.counters["allocsPerUpdate"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations());
    state.counters["tracks"] = static_cast<double>(tracker.tracks.size());
}
BENCHMARK(subjectTrackerUpdate)->Arg(1)->Arg(4)->Arg(12);

} // namespace
