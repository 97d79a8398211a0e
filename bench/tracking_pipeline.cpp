// The control tick and the frame intake of the tracking pipeline, which run for every camera 30
// times a second. Besides the time, each benchmark reports the heap allocations per operation,
// which must be 0 once the pipeline is warm.

#include "common/AllocationCount.h"
#include "tracking/PipelineTestSupport.h"
#include "tracking/TrackingPipeline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace velmora;

namespace {

constexpr double frameInterval = 1.0 / 30;

PTZState poseAt(double t) {
    return PTZState{0, 0, 50, false, t};
}

// People spread across the picture, each swaying slowly, the subject in the middle.
std::vector<Angle2D> headsAt(int people, double t) {
    std::vector<Angle2D> heads;
    for (int k = 0; k < people; ++k) {
        const double base = people == 1 ? 0 : -20 + 40.0 * k / (people - 1);
        heads.push_back({base + 0.8 * std::sin(0.7 * t + k), 4.5 + 0.2 * std::sin(1.3 * t + k)});
    }
    return heads;
}

// A pipeline that has followed the people for a few seconds, with a zone and a lost preset set up.
struct WarmPipeline {
    TrackingPipeline pipeline;
    double time = 0;

    explicit WarmPipeline(int people)
        : pipeline(settings(), {Zone(UUID::random(), "Lectern", true, 30, 40, -10, 10, 2, 1, 3, true),
                                Zone(UUID::random(), "Podium", true, -40, -30, -10, 10, 2, 2, 3, false)}) {
        pipeline.start();
        for (int i = 0; i < 150; ++i)
            frame(people);
    }
    static TrackingSettings settings() {
        TrackingSettings s;
        s.lostPreset = 4;
        return s;
    }
    // One frame interval: the pose, the frame that arrived, and the tick.
    void frame(int people) {
        time += frameInterval;
        show(pipeline, poseAt(time - 0.15), time - 0.15, headsAt(people, time - 0.15));
        pipeline.ingest(poseAt(time));
        pipeline.tick(time);
    }
};

void reportAllocations(benchmark::State& state, long before) {
    const double perOp = double(bench::allocationCount() - before) / double(state.iterations());
    state.counters["allocs/op"] = perOp;
    if (perOp > 0)
        state.SkipWithError("allocates once warm");
}

void BM_Tick(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    WarmPipeline warm(people);
    // The subject stays in sight: the clock moves on by a hair per tick, so every tick takes the
    // full path (subject, zone check, lost-subject check, hold box, both axes, trace).
    double now = warm.time;
    const long before = bench::allocationCount();
    for (auto _ : state) {
        now += 1e-8;
        benchmark::DoNotOptimize(warm.pipeline.tick(now));
    }
    reportAllocations(state, before);
    if (!warm.pipeline.trace() || !warm.pipeline.trace()->subjectVisible)
        state.SkipWithError("lost the subject");
}
BENCHMARK(BM_Tick)->Arg(1)->Arg(4)->Arg(12);

void BM_IngestDetections(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    WarmPipeline warm(people);
    TrackingPipeline& pipeline = warm.pipeline;
    const double delay = pipeline.settings().videoDelay;
    // Frames are prepared a second at a time, with the camera's poses for that second, outside
    // the timing.
    constexpr int batch = 30;
    std::vector<std::vector<Detection>> frames(batch);
    int next = batch;
    double t = warm.time;
    long allocationsOutside = 0;
    const long before = bench::allocationCount();
    for (auto _ : state) {
        if (next == batch) {
            state.PauseTiming();
            const long mark = bench::allocationCount();
            for (int i = 0; i < batch; ++i) {
                const double captured = t + (i + 1) * frameInterval;
                pipeline.ingest(poseAt(captured));
                frames[i].clear();
                for (const Angle2D& head : headsAt(people, captured))
                    frames[i].push_back(personAt(head, poseAt(captured)));
            }
            allocationsOutside += bench::allocationCount() - mark;
            next = 0;
            state.ResumeTiming();
        }
        t += frameInterval;
        pipeline.ingest(frames[next++], t + delay);
    }
    const long inside = bench::allocationCount() - before - allocationsOutside;
    state.counters["allocs/op"] = double(inside) / double(state.iterations());
    if (inside > 0)
        state.SkipWithError("allocates once warm");
    if (static_cast<int>(pipeline.tracker().tracks.size()) != people)
        state.SkipWithError("lost track of people");
}
BENCHMARK(BM_IngestDetections)->Arg(1)->Arg(4)->Arg(12);

} // namespace
