#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "async/Task.h"
#include "simulator/SimWorld.h"
#include "simulator/SubjectRoute.h"
#include "tracking/Image.h"
#include "tracking/SimRenderOptions.h"
#include "tracking/SimScene.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// A camera without hardware: a simulated head on a rendered stage, driven through the same
// interfaces as a network camera. It owns one SimWorld, advances it every 16 ms on the host clock
// while connected, and turns it into poses and 640x360 frames with synthetic detections.
class SimulatedCamera final : public PTZTransport,
                              public DetectionSource,
                              public std::enable_shared_from_this<SimulatedCamera> {
public:
    static constexpr double mediumShot = 9.5; // horizontal field of view, degrees

    // Nothing runs until connect(). The stepping task runs on `executor`.
    static std::shared_ptr<SimulatedCamera>
    create(SubjectRoute route, SimScene scene,
           async::Executor executor = async::Runtime::shared().executor());
    ~SimulatedCamera() override;
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // The new scene's start pose becomes preset 1; the camera stays where it is and the route
    // goes on.
    void setScene(const SimScene& scene);
    // Holds the presenter and the path clock still; they go on from there when released.
    void setSubjectPaused(bool paused);
    // Back to the scene's start: pose, motor at rest, route from its first stop, queued frames dropped.
    void resetScene();
    // Puts the head at the start pose at once, without touching the presenter.
    void moveToStart();
    void setRenderOptions(const SimRenderOptions& options);

    // The current picture, drawn with the given options or the camera's own. Null when no picture
    // of that size can be made.
    ImageRef renderFrame(Size size, std::optional<SimRenderOptions> options = std::nullopt);
    std::string renderSVG(Size size, std::optional<SimRenderOptions> options = std::nullopt);

    // PTZTransport
    asio::awaitable<CameraInfo> connect() override;
    asio::awaitable<CameraInfo> reloadInfo() override;
    async::Stream<PTZState> states() override;
    void drive(double panVelocity, double tiltVelocity) override;
    asio::awaitable<void> recallPreset(int preset, double duration) override;
    asio::awaitable<void> cancelPreset() override;
    asio::awaitable<void> setHFOV(double hfov) override;
    void setErrorHandler(std::function<void(const std::string&)> handler) override;
    std::map<std::string, double> stats() override;
    asio::awaitable<void> shutdown() override;

    // DetectionSource
    async::Stream<DetectionFrame> frames() override;

private:
    SimulatedCamera(SubjectRoute route, SimScene scene, async::Executor executor);

    void storePresets(); // the lock is held
    CameraInfo info();   // takes the lock
    void startRunner();  // the lock is held
    static asio::awaitable<void> run(std::weak_ptr<SimulatedCamera> weak, unsigned generation);
    // One tick: advances the world under the lock, then hands poses and frames to the streams
    // after releasing it. False when this runner has been replaced.
    bool tick(unsigned generation, double elapsed, bool publishPose);

    mutable std::mutex lock_;
    SimWorld world_;
    std::optional<async::Continuation<PTZState>> stateContinuation_;
    std::optional<async::Continuation<DetectionFrame>> frameContinuation_;
    async::TaskHandle runner_;
    unsigned generation_ = 0; // which runner may tick; bumped whenever one is started or stopped
    SimRenderOptions renderOptions_;
    async::Executor executor_;
};

} // namespace velmora
