// How well the demo camera follows its presenter: a camera session over the simulated camera, built
// as the application builds its demo camera (demo route, the simulator's tracking settings and its
// podium zone), tracks for one loop of the route in real time. These are the figures to compare
// when the motion model changes:
// - in_hold_box_share: share of the video frames whose presenter's aim point lies inside the full
//   hold box around the picture's aim point (pan only while tilt is off); a frame without the
//   presenter counts as outside.
// - rms_aim_error_deg: RMS of the angle between the presenter's aim point and the picture's aim
//   point over the frames that show the presenter, on the axes the settings steer.
// - peak_pan_accel_deg_s2: the largest change of the commanded pan speed per second between two
//   consecutive control ticks that both drove the camera.
// The truth is the simulated camera's own detections: the presenter's head as the picture shows it
// at capture time, off by at most the simulator's detection noise (0.003 of the picture).
#include "session/CameraSession.h"
#include "simulator/SimWorld.h"
#include "simulator/SimulatedCamera.h"
#include "simulator/SimulatorDefaults.h"
#include "tracking/Geometry.h"
#include "tracking/HostTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Seconds from the start of the demo route (the presenter standing at the pulpit) until the
// presenter has walked every stop and is back at the pulpit, as the simulator's own walker takes it.
double demoLoopSeconds() {
    SimWorld world(SubjectPath({}, true), 0);
    world.setRoute(SubjectRoute::demo());
    bool leftTheStart = false;
    while (world.time < 1000) {
        world.step(0.016);
        // Arriving at the first stop makes the second one the next again.
        if (world.nextStop != 1)
            leftTheStart = true;
        else if (leftTheStart)
            return world.time;
    }
    return world.time;
}

// The simulated camera as the session sees it, with every delivered frame copied aside on its way.
class TappedCamera final : public PTZTransport, public DetectionSource {
public:
    TappedCamera(std::shared_ptr<SimulatedCamera> camera, async::Executor executor)
        : camera_(std::move(camera)), executor_(std::move(executor)) {}

    asio::awaitable<CameraInfo> connect() override { return camera_->connect(); }
    asio::awaitable<CameraInfo> reloadInfo() override { return camera_->reloadInfo(); }
    async::Stream<PTZState> states() override { return camera_->states(); }
    void drive(double pan, double tilt) override { camera_->drive(pan, tilt); }
    asio::awaitable<void> recallPreset(int preset, double duration) override {
        return camera_->recallPreset(preset, duration);
    }
    asio::awaitable<void> cancelPreset() override { return camera_->cancelPreset(); }
    asio::awaitable<void> setHFOV(double hfov) override { return camera_->setHFOV(hfov); }
    void setErrorHandler(std::function<void(const std::string&)> handler) override {
        camera_->setErrorHandler(std::move(handler));
    }
    std::map<std::string, double> stats() override { return camera_->stats(); }
    asio::awaitable<void> shutdown() override { return camera_->shutdown(); }

    async::Stream<DetectionFrame> frames() override {
        auto [outer, continuation] = async::makeStream<DetectionFrame>(async::Buffering::newest(1));
        auto pump = async::TaskHandle::spawn(executor_,
                                             [log = log_, inner = camera_->frames(), continuation]() mutable {
                                                 return forward(std::move(inner), continuation, log);
                                             });
        continuation.onTermination([pump](async::Termination) { pump.cancel(); });
        return std::move(outer);
    }

    std::vector<DetectionFrame> recorded() {
        std::lock_guard lock(log_->mutex);
        return log_->frames;
    }

private:
    // Shared with the forwarding tasks, which may finish after the camera is gone.
    struct FrameLog {
        std::mutex mutex;
        std::vector<DetectionFrame> frames; // without their pictures
    };

    static asio::awaitable<void> forward(async::Stream<DetectionFrame> inner,
                                         async::Continuation<DetectionFrame> outer,
                                         std::shared_ptr<FrameLog> log) {
        try {
            while (auto frame = co_await inner.next()) {
                {
                    std::lock_guard lock(log->mutex);
                    log->frames.push_back(DetectionFrame{nullptr, frame->detections, frame->arrivalTime});
                }
                outer.yield(std::move(*frame));
            }
            outer.finish();
        } catch (...) {
            outer.finish(std::current_exception());
        }
    }

    std::shared_ptr<SimulatedCamera> camera_;
    async::Executor executor_;
    std::shared_ptr<FrameLog> log_ = std::make_shared<FrameLog>();
};

// The newest tick at or before `time`, else the first.
const TickTrace& tickAt(const std::vector<TickTrace>& ticks, double time) {
    auto after = std::upper_bound(ticks.begin(), ticks.end(), time,
                                  [](double t, const TickTrace& tick) { return t < tick.time; });
    return after == ticks.begin() ? ticks.front() : *std::prev(after);
}

void DemoRouteLoop(benchmark::State& state) {
    const double loopSeconds = demoLoopSeconds();
    const TrackingSettings settings = simulatorDefaultTrackingSettings();
    double inHoldBoxShare = 0, rmsAimError = 0, peakPanAcceleration = 0, presenterShare = 0;
    double frameCount = 0;

    for (auto _ : state) {
        async::Runtime runtime;
        auto simulated = SimulatedCamera::create(SubjectRoute::demo(), SimScene(), runtime.executor());
        auto camera = std::make_shared<TappedCamera>(simulated, runtime.executor());
        auto session =
            CameraSession::create(settings, {simulatorDefaultZone()}, camera, camera, 3s, runtime.executor());
        auto on = [&](auto body) { return async::blockOn(runtime.executor(), std::move(body)); };

        on([&] { return session->connect(); });
        on([&] { return session->setTracking(true); });
        const double start = hostTime();

        // The session keeps its newest ticks only; collect them as the loop goes.
        std::vector<TickTrace> ticks;
        auto collectTicks = [&] {
            for (TickTrace& tick : on([&] { return session->diagnostics(); }).ticks)
                if (ticks.empty() || tick.time > ticks.back().time)
                    ticks.push_back(std::move(tick));
        };
        while (hostTime() - start < loopSeconds) {
            const double remaining = loopSeconds - (hostTime() - start);
            std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(remaining, 0.01, 10.0)));
            collectTicks();
        }
        on([&] { return session->disconnect(); });
        if (ticks.empty()) {
            state.SkipWithError("the session never ticked");
            return;
        }

        const double end = start + loopSeconds;
        int frames = 0, withPresenter = 0, inside = 0;
        double squaredError = 0;
        const double videoDelay = settings.videoDelay; // the simulator's own delay as well
        for (const DetectionFrame& frame : camera->recorded()) {
            if (frame.arrivalTime < start || frame.arrivalTime > end)
                continue;
            ++frames;
            if (frame.detections.empty())
                continue;
            ++withPresenter;
            const Point aim = frame.detections.front().aim;
            const double hfov = tickAt(ticks, frame.arrivalTime - videoDelay).hfov;
            const PTZState pose{0, 0, hfov, false, 0};
            const Angle2D presenter = Geometry::worldAngle(aim, pose);
            const Angle2D target = Geometry::worldAngle(Point{settings.framingX, settings.framingY}, pose);
            bool held = std::abs(aim.x - settings.framingX) <= settings.pan.deadZone;
            double error = std::pow(presenter.pan - target.pan, 2);
            if (settings.tiltEnabled) {
                held = held && std::abs(aim.y - settings.framingY) <= settings.tilt.deadZone;
                error += std::pow(presenter.tilt - target.tilt, 2);
            }
            inside += held ? 1 : 0;
            squaredError += error;
        }

        double peak = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const TickTrace& a = ticks[i - 1];
            const TickTrace& b = ticks[i];
            if (a.commandPan && b.commandPan && b.time > a.time)
                peak = std::max(peak, std::abs(*b.commandPan - *a.commandPan) / (b.time - a.time));
        }

        frameCount = frames;
        inHoldBoxShare = frames == 0 ? 0 : static_cast<double>(inside) / frames;
        presenterShare = frames == 0 ? 0 : static_cast<double>(withPresenter) / frames;
        rmsAimError = withPresenter == 0 ? 0 : std::sqrt(squaredError / withPresenter);
        peakPanAcceleration = peak;
    }

    state.counters["loop_s"] = loopSeconds;
    state.counters["frames"] = frameCount;
    state.counters["presenter_in_picture_share"] = presenterShare;
    state.counters["in_hold_box_share"] = inHoldBoxShare;
    state.counters["rms_aim_error_deg"] = rmsAimError;
    state.counters["peak_pan_accel_deg_s2"] = peakPanAcceleration;
}

} // namespace

BENCHMARK(DemoRouteLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
