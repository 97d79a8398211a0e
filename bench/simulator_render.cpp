#include "simulator/SimWorld.h"
#include "simulator/StageRenderer.h"

#include <benchmark/benchmark.h>

namespace velmora {
namespace {

// The demo camera's opening shot: presenter at the pulpit, everything drawn.
SimWorld demoWorld() {
    SimWorld world(SubjectPath({}, true), 0);
    world.setRoute(SubjectRoute::demo());
    world.pan = world.scene.startPan;
    world.tilt = world.scene.startTilt;
    world.hfov = world.scene.startHFOV;
    return world;
}

void BM_RenderFrameBitmap(benchmark::State& state) {
    const SimWorld world = demoWorld();
    for (auto _ : state) {
        ImageRef image = renderStageImage(world, SimRenderOptions(), Size{640, 360});
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RenderFrameBitmap);

void BM_RenderFrameSVG(benchmark::State& state) {
    const SimWorld world = demoWorld();
    for (auto _ : state) {
        std::string svg = renderStageSVG(world, SimRenderOptions(), Size{640, 360});
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(BM_RenderFrameSVG);

// One 16 ms tick of the world: walker, motor, capture and delivery of frames.
void BM_WorldStep(benchmark::State& state) {
    SimWorld world = demoWorld();
    world.pauseRemaining = 0;
    world.drive(3, 0);
    for (auto _ : state) {
        world.step(0.016);
        auto frames = world.deliverFrames();
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_WorldStep);

} // namespace
} // namespace velmora
