#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "async/Task.h"
#include "session/CameraSnapshot.h"
#include "session/SessionDiagnostics.h"
#include "tracking/TrackingPipeline.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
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
    // A fresh attempt now, where connect() would leave a connection or its retries be: a connection
    // that is up, or that waits to try again, ends first (tracking stays as it was, the count of
    // tries starts again), and the transport asks the camera anew, with the credentials it was
    // made with. Nothing more when an attempt is under way. Returns when the new attempt has ended.
    asio::awaitable<void> connectAfresh();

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
    struct Connection;
    // Why a connection attempt failed or a running connection ended.
    struct Failure {
        std::string message;
        std::exception_ptr error; // the error a failed connect threw; none when a stream ended
        bool permanent = false;   // retrying cannot mend it: reported as it is, without retries
    };

    CameraSession(TrackingSettings settings, std::vector<Zone> zones, std::shared_ptr<PTZTransport> transport,
                  std::shared_ptr<DetectionSource> detections, Duration retryDelay, async::Executor executor);

    // Runs `body(session, args...)`, a coroutine, on the session's strand and awaits its result.
    template <typename Body, typename... Args> auto onSession(Body body, Args... args);

    // On the strand: the body of connect().
    asio::awaitable<void> startConnection();
    // The life of one wanted connection, from connect() until disconnect() or the give-up.
    static asio::awaitable<void> runConnection(std::weak_ptr<CameraSession> weak,
                                               std::shared_ptr<Connection> connection);
    // Gives the stream on which the running connection's loops tell why it ended; none when the
    // attempt failed or the connection is no longer wanted.
    asio::awaitable<std::optional<async::Stream<Failure>>> attempt(const Connection& connection,
                                                                   Failure& failure);
    bool worthRetrying(const Failure& failure) const;
    void giveUp(Connection& connection, const std::string& message);
    // Gives up on a failure that retrying cannot mend: its message stands as it is, uncounted.
    void giveUpAtOnce(Connection& connection, std::string message);
    void letGo(Connection& connection);
    // Runs work that closes the connection once every closing under way has finished; connect()
    // waits for the last, so that an older closing never shuts a newer connection down.
    asio::awaitable<void> closing(std::function<asio::awaitable<void>(CameraSession&)> work);
    asio::awaitable<void> teardown();

    static asio::awaitable<void> poseLoop(std::weak_ptr<CameraSession> weak, async::Stream<PTZState> stream,
                                          async::Continuation<Failure> end);
    static asio::awaitable<void> videoLoop(std::weak_ptr<CameraSession> weak,
                                           async::Stream<DetectionFrame> stream,
                                           async::Continuation<Failure> end);
    static asio::awaitable<void> tickLoop(std::weak_ptr<CameraSession> weak);

    void handleFrame(const DetectionFrame& frame);
    asio::awaitable<void> tick();
    asio::awaitable<void> perform(std::vector<ZoneAction> actions);
    // Awaits a camera call; its error becomes the snapshot's. Gives whether it succeeded.
    asio::awaitable<bool> cameraCall(asio::awaitable<void> call);
    asio::awaitable<void> switchTrackingOff();
    void recordError(const std::string& message);
    void publish();

    const std::shared_ptr<PTZTransport> transport_;
    const std::shared_ptr<DetectionSource> detections_;
    async::Strand strand_;
    TrackingPipeline pipeline_;
    CameraSnapshot snapshot_;
    std::shared_ptr<Connection> connection_; // the wanted connection; none when not wanted
    const Duration retryDelay_;
    bool hadVideo_ = false;
    std::vector<async::TaskHandle> tasks_; // the loops of the running connection
    async::TaskHandle closing_;            // the newest closing of the connection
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

    async::Stream<CameraSnapshot> updates_;
    async::Continuation<CameraSnapshot> updatesContinuation_;
};

} // namespace velmora
