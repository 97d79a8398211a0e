#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "async/Task.h"
#include "async/Waiter.h"
#include "session/CameraSnapshot.h"
#include "session/SessionDiagnostics.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"
#include "tracking/TrackingPipeline.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace velmora {

// Runs one camera: connects its transport with retries, feeds poses and analysed frames into the
// tracking pipeline, runs the control tick, carries out zone actions and operator commands, and
// publishes snapshots. An actor: everything it does runs on its own strand, one piece at a time;
// at every co_await other work of the session may run, so state is re-checked after each.
// Its loops and timers hold it weakly. The owner calls disconnect() before dropping it.
class CameraSession : public std::enable_shared_from_this<CameraSession> {
public:
    static constexpr int maxAttempts = 5;
    static constexpr std::size_t historyLimit = 4000;
    using Duration = std::chrono::steady_clock::duration;

    static std::shared_ptr<CameraSession>
    create(TrackingSettings settings, std::vector<Zone> zones, std::shared_ptr<PTZTransport> transport,
           std::shared_ptr<DetectionSource> detections, Duration retryDelay,
           async::Executor executor = async::Runtime::shared().executor());
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // The snapshot stream (newest value only) made at creation, for its one reader; it ends when
    // the session is destroyed. Later calls give an empty stream.
    async::Stream<CameraSnapshot> snapshots();

    // Connection. connect() returns when the first attempt has ended; disconnect() when the
    // transport is shut down.
    asio::awaitable<void> connect();
    asio::awaitable<void> disconnect();

    // Operator commands. None throws: camera errors become the snapshot's error.
    asio::awaitable<CameraSnapshot> current();
    asio::awaitable<void> setTracking(bool on);
    asio::awaitable<void> recallPreset(int preset, double duration);
    asio::awaitable<void> manualDrive(double panVelocity, double tiltVelocity);
    asio::awaitable<void> setZoom(double hfov);
    asio::awaitable<void> reloadPresets();
    asio::awaitable<void> resetTracking();
    asio::awaitable<void> update(TrackingSettings settings);
    asio::awaitable<void> update(std::vector<Zone> zones);
    asio::awaitable<void> select(Point point);
    asio::awaitable<void> selectNext();
    asio::awaitable<void> clearSelection();
    asio::awaitable<SessionDiagnostics> diagnostics();

    const async::Strand& strand() const { return strand_; }

private:
    CameraSession(TrackingSettings settings, std::vector<Zone> zones, std::shared_ptr<PTZTransport> transport,
                  std::shared_ptr<DetectionSource> detections, Duration retryDelay, async::Executor executor);

    asio::awaitable<void> connectOnSession();
    asio::awaitable<void> disconnectOnSession();
    asio::awaitable<CameraSnapshot> currentOnSession();
    asio::awaitable<void> setTrackingOnSession(bool on);
    asio::awaitable<void> recallPresetOnSession(int preset, double duration);
    asio::awaitable<void> setZoomOnSession(double hfov);
    asio::awaitable<void> reloadPresetsOnSession();
    asio::awaitable<void> resetTrackingOnSession();
    asio::awaitable<SessionDiagnostics> diagnosticsOnSession();
    // Runs plain work on the session's strand.
    asio::awaitable<void> onSession(std::function<void(CameraSession&)> work);

    asio::awaitable<void> run(std::uint64_t generation);
    // `permanent`: retrying cannot mend it; the session stops and reports it as it is.
    asio::awaitable<void> connectionFailed(std::string message, std::uint64_t generation,
                                           bool permanent = false);
    asio::awaitable<void> teardown();
    asio::awaitable<void> waitForTeardowns();
    void startRetry(std::uint64_t generation);
    void transportError(const std::string& message);

    static asio::awaitable<void> poseLoop(std::weak_ptr<CameraSession> weak, async::Stream<PTZState> stream,
                                          std::uint64_t generation);
    static asio::awaitable<void> videoLoop(std::weak_ptr<CameraSession> weak,
                                           async::Stream<DetectionFrame> stream, std::uint64_t generation);
    static asio::awaitable<void> tickLoop(std::weak_ptr<CameraSession> weak);

    void handleFrame(const DetectionFrame& frame);
    asio::awaitable<void> tick();
    asio::awaitable<void> perform(std::vector<ZoneAction> actions);
    asio::awaitable<void> switchTrackingOff();
    void recordError(const std::string& message);
    void publish();

    const std::shared_ptr<PTZTransport> transport_;
    const std::shared_ptr<DetectionSource> detections_;
    async::Strand strand_;
    TrackingPipeline pipeline_;
    CameraSnapshot snapshot_;
    bool wantsConnection_ = false;
    const Duration retryDelay_;
    std::uint64_t generation_ = 0;
    bool hadVideo_ = false;
    std::vector<async::TaskHandle> tasks_;
    async::TaskHandle retryTask_;
    std::deque<double> recentFrames_;
    std::uint64_t tickCount_ = 0;
    double errorTime_ = 0;

    struct FrameLogEntry {
        double time;
        int detections;
    };
    std::deque<TickTrace> ticks_;
    std::deque<FrameLogEntry> frameLog_;
    std::deque<double> stateTimes_;

    // Connects wait until every teardown in progress has shut the transport down, so that an old
    // teardown can never mark a newer connection as disconnected.
    int teardowns_ = 0;
    std::vector<async::detail::Waiter> teardownWaiters_;

    async::Stream<CameraSnapshot> updates_;
    async::Continuation<CameraSnapshot> updatesContinuation_;
};

} // namespace velmora
