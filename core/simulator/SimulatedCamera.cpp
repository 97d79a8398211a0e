/*
 * Steps a simulated world on a background task and feeds two streams, one of poses and one of
 * pictures with detections. Control calls change the shared world under one mutex, and the next
 * tick carries their effect on. Connecting starts the runner, which keeps calling tick until the
 * camera is gone, the task is cancelled or a newer generation has taken over. Streams may be
 * requested before or after connecting, and each kind serves one reader at a time. After shutdown
 * the camera can connect again, but both streams must then be requested anew.
 */
#include "simulator/SimulatedCamera.h"

#include "simulator/StageRenderer.h"
#include "tracking/HostTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

namespace {
// Size of the streamed pictures only; renderFrame and renderSVG take theirs from the caller.
constexpr Size frameSize{640, 360};
constexpr auto tickInterval = std::chrono::milliseconds(16);
// Longer stalls are not simulated: the clocks jump over the rest so nothing races to catch up.
constexpr double longestStep = 0.1;

// The keys must match the numbers in storePresets. The map is built once and never changes, so
// info can read it before taking the lock.
const std::map<int, std::string>& presetNames() {
    static const std::map<int, std::string> names{
        {1, "Podium medium"}, {2, "Wide"}, {3, "Podium close-up"}, {4, "Podium full"}};
    return names;
}
} // namespace

// The constructor is private, so std::make_shared cannot reach it. Shared ownership matters
// because startRunner takes a weak pointer to the camera.
std::shared_ptr<SimulatedCamera> SimulatedCamera::create(SubjectRoute route, SimScene scene,
                                                         async::Executor executor) {
    return std::shared_ptr<SimulatedCamera>(
        new SimulatedCamera(std::move(route), scene, std::move(executor)));
}

SimulatedCamera::SimulatedCamera(SubjectRoute route, SimScene scene, async::Executor executor)
    : world_(SubjectPath({}, true), hostTime()), executor_(std::move(executor)) {
    world_.scene = scene;
    world_.setRoute(std::move(route));
    world_.pan = scene.startPan;
    world_.tilt = scene.startTilt;
    world_.hfov = scene.startHFOV;
    // Comes after the scene is set because preset 1 is read from it. No lock is needed while no
    // other thread can know the object.
    storePresets();
}

SimulatedCamera::~SimulatedCamera() {
    runner_.cancel();
    // A reader still waiting on a stream of a camera that is gone would wait for ever.
    if (stateContinuation_)
        stateContinuation_->finish();
    if (frameContinuation_)
        frameContinuation_->finish();
}

void SimulatedCamera::storePresets() {
    const SimScene& scene = world_.scene;
    world_.presets = {{1, {scene.startPan, scene.startTilt, scene.startHFOV}},
                      {2, {0, 0, 60}},
                      {3, {0, -0.3, 6}},
                      {4, {0, -4, 20}}};
}

void SimulatedCamera::setScene(const SimScene& scene) {
    std::lock_guard lock(lock_);
    world_.scene = scene;
    storePresets();
}

void SimulatedCamera::setSubjectPaused(bool paused) {
    std::lock_guard lock(lock_);
    world_.subjectPaused = paused;
}

void SimulatedCamera::resetScene() {
    std::lock_guard lock(lock_);
    world_.resetScene();
}

void SimulatedCamera::moveToStart() {
    std::lock_guard lock(lock_);
    // A preset move under way and the motor commands are cleared along with the pose; otherwise
    // the next tick would still find them in the world and could carry the head off again.
    world_.presetMove.reset();
    world_.presetMoving = false;
    world_.commandedPan = world_.commandedTilt = 0;
    world_.pan = world_.scene.startPan;
    world_.tilt = world_.scene.startTilt;
    world_.hfov = world_.scene.startHFOV;
}

void SimulatedCamera::setRenderOptions(const SimRenderOptions& options) {
    std::lock_guard lock(lock_);
    renderOptions_ = options;
}

ImageRef SimulatedCamera::renderFrame(Size size, std::optional<SimRenderOptions> options) {
    std::lock_guard lock(lock_);
    return renderStageImage(world_, options.value_or(renderOptions_), size);
}

std::string SimulatedCamera::renderSVG(Size size, std::optional<SimRenderOptions> options) {
    std::lock_guard lock(lock_);
    return renderStageSVG(world_, options.value_or(renderOptions_), size);
}

CameraInfo SimulatedCamera::info() {
    CameraInfo info;
    info.model = "Simulated camera";
    info.minSpeed = 0.1;
    info.maxSpeed = 100;
    info.presetTimeRange = {2, 99};
    info.presets = presetNames();
    std::lock_guard lock(lock_);
    for (const auto& [number, preset] : world_.presets)
        info.presetPans[number] = preset.pan;
    return info;
}

asio::awaitable<CameraInfo> SimulatedCamera::connect() {
    {
        // The braces release the mutex before info takes it again; std::mutex is not recursive, so
        // nesting the two could deadlock.
        std::lock_guard lock(lock_);
        startRunner();
    }
    co_return info();
}

asio::awaitable<CameraInfo> SimulatedCamera::reloadInfo() {
    co_return info();
}

void SimulatedCamera::startRunner() {
    // Nothing of the time spent disconnected is simulated.
    world_.skip(hostTime() - world_.time);
    runner_.cancel();
    // Cancelling alone does not stop a tick already past its cancellation check; the new number
    // makes such a tick return false without touching the world.
    const unsigned generation = ++generation_;
    // The task holds only a weak pointer, so a running camera can still be destroyed when its last
    // owner lets go.
    std::weak_ptr<SimulatedCamera> weak = weak_from_this();
    runner_ = async::TaskHandle::spawn(executor_, [weak, generation] { return run(weak, generation); });
}

asio::awaitable<void> SimulatedCamera::run(std::weak_ptr<SimulatedCamera> weak, unsigned generation) {
    double last = hostTime();
    // Poses go out on ticks 0, 2, 4 and so on, about every 32 ms, while frames are looked for on
    // each tick.
    for (unsigned n = 0;; ++n) {
        if (!co_await async::sleepFor(tickInterval))
            co_return;
        const double now = hostTime();
        {
            // The strong reference lives just for this block. Held across the sleep, it would keep
            // the camera alive as long as the runner.
            auto self = weak.lock();
            if (!self || !self->tick(generation, now - last, n % 2 == 0))
                co_return;
        }
        last = now;
        if (co_await async::isCancelled())
            co_return;
    }
}

bool SimulatedCamera::tick(unsigned generation, double elapsed, bool publishPose) {
    std::optional<PTZState> pose;
    std::optional<async::Continuation<PTZState>> poseSink;
    std::vector<DetectionFrame> frames;
    std::optional<async::Continuation<DetectionFrame>> frameSink;
    {
        std::lock_guard lock(lock_);
        if (generation != generation_)
            return false;
        // A stall of 0.25 s steps the world by 0.1 and skips the other 0.15; a normal tick of
        // 0.016 s is stepped whole and skips 0.
        const double step = std::clamp(elapsed, 0.0, longestStep);
        world_.step(step);
        world_.skip(elapsed - step);
        if (publishPose && stateContinuation_) {
            pose = world_.state();
            // The continuation is copied so it can be used after unlocking, even if states or
            // shutdown replaces the member meanwhile.
            poseSink = stateContinuation_;
        }
        auto delivered = world_.deliverFrames();
        // Without a reader, delivered frames are dropped and nothing is drawn.
        if (frameContinuation_ && !delivered.empty()) {
            frameSink = frameContinuation_;
            // Frames delivered in one tick all show the same world, so one picture serves them all.
            const ImageRef picture = renderStageImage(world_, renderOptions_, frameSize);
            for (auto& frame : delivered)
                frames.push_back(DetectionFrame{picture, std::move(frame.detections), frame.arrivalTime});
        }
    }
    // Readers are handed values only after the lock is released.
    if (pose)
        poseSink->yield(*pose);
    for (auto& frame : frames)
        frameSink->yield(std::move(frame));
    return true;
}

async::Stream<PTZState> SimulatedCamera::states() {
    auto [stream, continuation] = async::makeStream<PTZState>(async::Buffering::unbounded());
    std::optional<async::Continuation<PTZState>> replaced;
    {
        std::lock_guard lock(lock_);
        replaced = std::exchange(stateContinuation_, continuation);
    }
    // A replaced stream gets nothing more; ending it keeps its reader from waiting for ever.
    if (replaced)
        replaced->finish();
    return std::move(stream);
}

async::Stream<DetectionFrame> SimulatedCamera::frames() {
    // Just the newest frame is buffered, so a slow reader misses frames instead of piling up
    // pictures; poses are buffered without bound.
    auto [stream, continuation] = async::makeStream<DetectionFrame>(async::Buffering::newest(1));
    std::optional<async::Continuation<DetectionFrame>> replaced;
    {
        std::lock_guard lock(lock_);
        replaced = std::exchange(frameContinuation_, continuation);
    }
    if (replaced)
        replaced->finish();
    return std::move(stream);
}

void SimulatedCamera::drive(double panVelocity, double tiltVelocity) {
    std::lock_guard lock(lock_);
    world_.drive(panVelocity, tiltVelocity);
}

// Completes as soon as the move is handed to the world; the head travels during later ticks, so
// finishing does not mean having arrived.
asio::awaitable<void> SimulatedCamera::recallPreset(int preset, double duration) {
    {
        std::lock_guard lock(lock_);
        world_.recallPreset(preset, duration);
    }
    co_return;
}

asio::awaitable<void> SimulatedCamera::cancelPreset() {
    {
        std::lock_guard lock(lock_);
        world_.cancelPreset();
    }
    co_return;
}

asio::awaitable<void> SimulatedCamera::setHFOV(double hfov) {
    {
        std::lock_guard lock(lock_);
        // The simulated lens has no travel time. A value that is not a number is no zoom at all.
        if (!std::isnan(hfov))
            world_.hfov = std::clamp(hfov, 3.0, 70.0);
    }
    co_return;
}

void SimulatedCamera::setErrorHandler(std::function<void(const std::string&)>) {
    // Nothing here fails in the background.
}

std::map<std::string, double> SimulatedCamera::stats() {
    return {};
}

asio::awaitable<void> SimulatedCamera::shutdown() {
    async::TaskHandle runner;
    std::optional<async::Continuation<PTZState>> poseSink;
    std::optional<async::Continuation<DetectionFrame>> frameSink;
    {
        std::lock_guard lock(lock_);
        world_.commandedPan = world_.commandedTilt = 0;
        ++generation_; // a tick already under way does nothing more
        // The handles are moved out under the lock and used after it. Waiting with the lock held
        // would deadlock with a tick that needs it, and emptying the members keeps the destructor
        // from finishing the streams a second time.
        runner = std::exchange(runner_, async::TaskHandle());
        poseSink = std::exchange(stateContinuation_, std::nullopt);
        frameSink = std::exchange(frameContinuation_, std::nullopt);
    }
    runner.cancel();
    if (poseSink)
        poseSink->finish();
    if (frameSink)
        frameSink->finish();
    // Nothing of this camera runs once shutdown has returned.
    co_await runner.wait();
}

} // namespace velmora
