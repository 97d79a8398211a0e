/*
 * Keeps one camera connected and its tracking pipeline fed. Operator commands hop onto the strand
 * through onSession(); connect() spawns runConnection(), which loops over attempt(), a wait for
 * the connection to end, a teardown and the retry delay. While connected, poseLoop() and
 * videoLoop() feed the pipeline, and tickLoop() turns its output into velocities and zone actions.
 * Results gather in snapshot_, which publish() completes from the pipeline and hands to the
 * reader. Closings are chained through closing_, and startConnection() waits for that chain before
 * it opens a new connection.
 */
#include "session/CameraSession.h"

#include "tracking/HostTime.h"
#include "transport/LinkFailure.h"

#include <algorithm>
#include <tuple>

namespace velmora {

using namespace std::chrono_literals;

// One wanted connection, from connect() until disconnect() or the give-up; runConnection() is its
// life. Touched on the session's strand only.
struct CameraSession::Connection {
    bool wanted = true;   // false once disconnect() or the give-up has let it go
    bool pausing = false; // it waits out the retry delay
    // Finished when the first attempt has ended, connected or not: connect() returns then.
    async::Continuation<bool> settled;
    // Cancelled by the destructor or during the retry delay; otherwise it runs until it finds that
    // it is no longer wanted.
    async::TaskHandle life;
};

namespace {
// Keeps the newest historyLimit entries: with 4000 held, one more pushes out the oldest. This
// bounds the diagnostics however long the session runs.
template <typename T> void appendBounded(std::deque<T>& log, T value) {
    log.push_back(std::move(value));
    while (log.size() > CameraSession::historyLimit)
        log.pop_front();
}

const char* messageOf(const std::exception& error) {
    return error.what();
}

// A failure that trying again cannot mend (a wrong address, a refused password, a device that is
// no camera): reported once as it is, without retries, until the operator asks again.
bool retryCannotMend(const std::exception& error) {
    // An exception of any other type gives a null pointer here and so counts as worth retrying.
    auto failure = dynamic_cast<const LinkFailure*>(&error);
    return failure && failure->isPermanent();
}

} // namespace

// The constructor is private, so this is the way to get a session. It must be owned by a
// shared_ptr from the start, because the methods call shared_from_this() and weak_from_this().
std::shared_ptr<CameraSession> CameraSession::create(TrackingSettings settings, std::vector<Zone> zones,
                                                     std::shared_ptr<PTZTransport> transport,
                                                     std::shared_ptr<DetectionSource> detections,
                                                     Duration retryDelay, async::Executor executor) {
    return std::shared_ptr<CameraSession>(new CameraSession(std::move(settings), std::move(zones),
                                                            std::move(transport), std::move(detections),
                                                            retryDelay, std::move(executor)));
}

CameraSession::CameraSession(TrackingSettings settings, std::vector<Zone> zones,
                             std::shared_ptr<PTZTransport> transport,
                             std::shared_ptr<DetectionSource> detections, Duration retryDelay,
                             async::Executor executor)
    : transport_(std::move(transport)), detections_(std::move(detections)),
      strand_(asio::make_strand(executor)), pipeline_(std::move(settings), std::move(zones)),
      retryDelay_(retryDelay) {
    // Room for one snapshot: a slow reader skips to the newest instead of working through a queue.
    // Nothing is lost by that, since each snapshot is the full state and not a change to the one
    // before.
    auto [stream, continuation] = async::makeStream<CameraSnapshot>(async::Buffering::newest(1));
    updates_ = std::move(stream);
    updatesContinuation_ = continuation;
}

CameraSession::~CameraSession() {
    // Loops and the retry delay hold the session weakly and would idle on; stop them with it.
    for (auto& task : tasks_)
        task.cancel();
    if (connection_)
        connection_->life.cancel();
    updatesContinuation_.finish();
}

async::Stream<CameraSnapshot> CameraSession::snapshots() {
    return std::move(updates_);
}

// A lambda coroutine reaches its captures through the lambda object, not through its own frame.
// The bodies passed in here therefore capture nothing and get all they need as parameters.
template <typename Body, typename... Args> auto CameraSession::onSession(Body body, Args... args) {
    // The body takes the session and its arguments as parameters, which its coroutine frame
    // copies; the session is kept alive by the caller's hop for as long as the body runs.
    return async::onExecutor(
        strand_, [self = shared_from_this(), body, arguments = std::make_tuple(args...)] {
            return std::apply([&](const auto&... a) { return body(*self, a...); }, arguments);
        });
}

asio::awaitable<void> CameraSession::connect() {
    return onSession([](CameraSession& self) { return self.startConnection(); });
}

asio::awaitable<void> CameraSession::connectAfresh() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        // The local pointer keeps the Connection alive after letGo() has reset the member.
        if (auto connection = self.connection_) {
            // An attempt under way asks the camera anew already.
            if (self.snapshot_.connection == ConnectionStatus::connecting)
                co_return;
            const bool connected = self.snapshot_.connection == ConnectionStatus::connected;
            // Comes before any wait, so that the old life does not retry on its own, and so that
            // startConnection() below finds no connection and goes ahead.
            self.letGo(*connection);
            // Wakes a life that is sleeping; at its other waits it finds wanted false by itself.
            if (connection->pausing)
                connection->life.cancel();
            if (connected) {
                auto closed = self.closing([](CameraSession& session) -> asio::awaitable<void> {
                    co_await session.teardown();
                    session.pipeline_.forgetMotion(); // tracking stays as it was
                });
                co_await std::move(closed);
            }
        }
        co_await self.startConnection();
    });
}

asio::awaitable<void> CameraSession::startConnection() {
    // A loop, because another closing may have been queued during the wait. The handle is copied
    // first, since closing_ can be replaced while this coroutine is suspended.
    while (!closing_.isFinished()) {
        const async::TaskHandle underway = closing_;
        co_await underway.wait();
    }
    // Checked after the wait: of two callers released by the same closing, the second must find
    // the connection the first one made.
    if (connection_)
        co_return; // a connection or its retries are under way
    hadVideo_ = false;
    snapshot_.failedAttempts = 0;
    snapshot_.gaveUp = false;
    snapshot_.error.reset();
    // The message is posted to the strand, since snapshot_ may be touched only there. The handler
    // holds the session weakly because the session owns the transport, and a strong pointer would
    // keep both alive for good.
    transport_->setErrorHandler([weak = weak_from_this(), strand = strand_](const std::string& message) {
        asio::post(strand, [weak, message] {
            if (auto session = weak.lock())
                session->recordError(message);
        });
    });
    // No value is ever sent on this stream; next() returns when runConnection() finishes it.
    auto [settled, settling] = async::makeStream<bool>(async::Buffering::newest(1));
    {
        auto connection = std::make_shared<Connection>();
        connection->settled = settling;
        // Nothing is awaited between the check of connection_ above and this line, so two calls
        // cannot both start a connection.
        connection_ = connection;
        connection->life = async::TaskHandle::spawn(
            strand_, [weak = weak_from_this(), connection] { return runConnection(weak, connection); });
    }
    co_await settled.next();
}

asio::awaitable<void> CameraSession::disconnect() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        if (auto connection = self.connection_) {
            self.letGo(*connection);
            if (connection->pausing)
                connection->life.cancel();
        }
        // Runs even when there is no connection, so a disconnect after a give-up also clears the
        // error, the count and gaveUp.
        auto closed = self.closing([](CameraSession& session) -> asio::awaitable<void> {
            // A running zone preset move is cancelled on the camera before the connection closes.
            auto actions = session.pipeline_.stop();
            co_await session.perform(std::move(actions));
            co_await session.teardown();
            session.snapshot_.error.reset();
            session.snapshot_.failedAttempts = 0;
            session.snapshot_.gaveUp = false;
            session.publish();
        });
        co_await std::move(closed);
    });
}

// Attempt, run until the connection ends, tear down, and after the retry delay try again, until
// disconnect() lets the connection go or the session gives up. The session is held only while it
// is worked on, never while the connection runs or the retry delay passes; after every wait the
// connection may have been let go, and then the life ends without touching anything.
asio::awaitable<void> CameraSession::runConnection(std::weak_ptr<CameraSession> weak,
                                                   std::shared_ptr<Connection> connection) {
    // Runs more than once in a life that connects or retries; connect() is released by the first
    // call.
    const auto settle = [&connection] { connection->settled.finish(); };
    for (;;) {
        // Filled either by a failed attempt() or by the first loop that ends, so the code below
        // handles both in the same way.
        Failure failure;
        std::optional<async::Stream<Failure>> ends;
        // If the session is gone, ends stays empty and the second lock below leaves the loop.
        if (auto self = weak.lock())
            ends = co_await self->attempt(*connection, failure);
        if (!connection->wanted)
            break;
        if (ends) {
            // Connected. The first of the connection's streams to end ends it; the session is not
            // held meanwhile. Without a reason the wait itself was cancelled.
            settle();
            auto ended = co_await ends->next();
            if (!ended)
                break;
            failure = std::move(*ended);
        }

        auto self = weak.lock();
        if (!self || !connection->wanted)
            break;
        // A failed attempt is torn down just like an ended connection, so the next attempt begins
        // after a shutdown.
        auto tornDown = self->closing([](CameraSession& session) { return session.teardown(); });
        co_await std::move(tornDown);
        // disconnect() may have come in during the teardown; its closing then sets the final
        // state, and no failure may be counted or shown over it.
        if (!connection->wanted)
            break;
        self->pipeline_.forgetMotion(); // tracking stays as it was
        if (failure.permanent) {
            // Not counted as a try: no retry follows, and the operator reads the reason as it is.
            self->giveUpAtOnce(*connection, failure.message);
            break;
        }
        // handleFrame() sets this back to 0, so it counts the failures since the last picture. A
        // connection that came up but never delivered a frame counts as a failed try too.
        self->snapshot_.failedAttempts += 1;
        if (!self->worthRetrying(failure)) {
            self->giveUp(*connection, failure.message);
            break;
        }
        self->snapshot_.error = failure.message;
        self->publish();
        // Comes after publish(), so that connect() returns with the error already in the snapshot.
        settle();

        const Duration delay = self->retryDelay_;
        self.reset();
        // True only around the sleep: cancelling the life at another point could cut into an
        // attempt or a teardown.
        connection->pausing = true;
        co_await async::sleepFor(delay); // disconnect() cuts it short
        connection->pausing = false;
        if (!connection->wanted)
            break;
    }
    // Reached from every break, so a connect() that is still waiting returns even if its
    // connection was let go during the first attempt.
    settle();
}

// The one place that decides whether a failure is worth another attempt.
bool CameraSession::worthRetrying(const Failure&) const {
    // The caller has already counted the failure. With maxAttempts at 5, failures 1 to 4 are
    // retried (4 < 5) and the fifth is not (5 < 5 is false).
    return snapshot_.failedAttempts < maxAttempts;
}

asio::awaitable<std::optional<async::Stream<CameraSession::Failure>>>
CameraSession::attempt(const Connection& connection, Failure& failure) {
    snapshot_.connection = ConnectionStatus::connecting;
    publish();

    std::optional<CameraInfo> info;
    try {
        info = co_await transport_->connect();
    } catch (const std::exception& error) {
        // current_exception() gives the error only while it is being handled, so it is stored here
        // for the caller.
        failure = {messageOf(error), std::current_exception(), retryCannotMend(error)};
    }
    // The camera may answer after disconnect() has let the connection go. Then no loops start and
    // connected is never shown; the closing that disconnect() queued shuts the transport down.
    if (!info || !connection.wanted)
        co_return std::nullopt;

    pipeline_.setInfo(*info);
    snapshot_.info = *info;
    snapshot_.connection = ConnectionStatus::connected;
    // Stays true until handleFrame() gets the first frame: connected does not yet mean that video
    // arrives.
    snapshot_.waitingForPictures = true;
    snapshot_.error.reset();
    publish();

    auto states = transport_->states();
    auto frames = detections_->frames();
    for (auto& task : tasks_)
        task.cancel();
    // Each loop tells why it ended; an unbounded buffer keeps the first reason first.
    auto made = async::makeStream<Failure>(async::Buffering::unbounded());
    async::Stream<Failure> ends = std::move(made.first);
    const async::Continuation<Failure> end = made.second;
    std::weak_ptr<CameraSession> weak = weak_from_this();
    // The lambdas are mutable so that each can move its stream into the loop's parameter, which
    // the coroutine frame then owns. tickLoop() gets no `end`, because only the pose and video
    // streams decide when the connection is over.
    tasks_ = {
        async::TaskHandle::spawn(
            strand_,
            [weak, end, s = std::move(states)]() mutable { return poseLoop(weak, std::move(s), end); }),
        async::TaskHandle::spawn(
            strand_,
            [weak, end, f = std::move(frames)]() mutable { return videoLoop(weak, std::move(f), end); }),
        async::TaskHandle::spawn(strand_, [weak] { return tickLoop(weak); }),
    };
    co_return std::move(ends);
}

void CameraSession::giveUp(Connection& connection, const std::string& message) {
    letGo(connection);
    pipeline_.stop(); // nothing is sent to the camera
    snapshot_.gaveUp = true;
    // hadVideo_ is cleared only in startConnection(). One picture at any time since then makes
    // this "Lost the connection and couldn't get it back in 5 tries: ..."; without one it reads
    // "Couldn't connect after 5 tries: ...".
    snapshot_.error = std::string(hadVideo_ ? "Lost the connection and couldn't get it back in "
                                            : "Couldn't connect after ") +
                      std::to_string(maxAttempts) + " tries: " + message;
    publish();
}

void CameraSession::giveUpAtOnce(Connection& connection, std::string message) {
    letGo(connection);
    pipeline_.stop();
    // failedAttempts is left alone, so it is 0 here when the very first attempt fails this way.
    snapshot_.gaveUp = true;
    snapshot_.error = std::move(message);
    publish();
}

// Stops nothing by itself: the life reads wanted after its waits and ends there. The comparison
// keeps an older connection from clearing a newer one out of connection_.
void CameraSession::letGo(Connection& connection) {
    connection.wanted = false;
    if (connection_.get() == &connection)
        connection_.reset();
}

// Each closing waits for the one before it. If B is queued while A runs, B starts after A, and
// whoever waits for closing_ waits for both. The task holds the session strongly, so the session
// outlives the work.
asio::awaitable<void> CameraSession::closing(std::function<asio::awaitable<void>(CameraSession&)> work) {
    auto closeAfterPrevious = [self = shared_from_this(), previous = closing_,
                               work = std::move(work)]() -> asio::awaitable<void> {
        co_await previous.wait();
        co_await work(*self);
    };
    const async::TaskHandle mine = async::TaskHandle::spawn(strand_, std::move(closeAfterPrevious));
    // Nothing is awaited between reading closing_ above and replacing it here; otherwise two
    // closings could queue behind the same one and run side by side.
    closing_ = mine;
    co_await mine.wait();
}

asio::awaitable<void> CameraSession::teardown() {
    // The loops are cancelled before the shutdown is awaited. The status still reads connected
    // during that wait, so a running tick loop would go on commanding the camera.
    for (auto& task : tasks_)
        task.cancel();
    tasks_.clear();
    co_await transport_->shutdown();
    // Not published here: the callers first add their own error or reset, and the next publish()
    // shows it all at once.
    snapshot_.connection = ConnectionStatus::disconnected;
    snapshot_.waitingForPictures = false;
    snapshot_.detectorProblem.reset();
    snapshot_.framesPerSecond = 0;
}

asio::awaitable<void> CameraSession::poseLoop(std::weak_ptr<CameraSession> weak,
                                              async::Stream<PTZState> stream,
                                              async::Continuation<Failure> end) {
    // The reason given when the stream ends without an error; a thrown error replaces it below.
    Failure failure{"The camera closed its status connection.", nullptr, false};
    try {
        while (auto state = co_await stream.next()) {
            // The lock lasts for one state only, so the loop does not keep the session alive while
            // it waits for the next.
            if (auto self = weak.lock()) {
                self->pipeline_.ingest(*state);
                appendBounded(self->stateTimes_, state->time);
            }
        }
    } catch (const std::exception& error) {
        failure = {messageOf(error), nullptr, retryCannotMend(error)};
    }
    end.yield(std::move(failure));
}

asio::awaitable<void> CameraSession::videoLoop(std::weak_ptr<CameraSession> weak,
                                               async::Stream<DetectionFrame> stream,
                                               async::Continuation<Failure> end) {
    Failure failure{"The camera closed its video connection.", nullptr, false};
    try {
        while (auto frame = co_await stream.next()) {
            if (auto self = weak.lock())
                self->handleFrame(*frame);
        }
    } catch (const std::exception& error) {
        failure = {messageOf(error), nullptr, retryCannotMend(error)};
    }
    // runConnection() reads a single reason. If the pose loop ended first, this one stays unread.
    end.yield(std::move(failure));
}

asio::awaitable<void> CameraSession::tickLoop(std::weak_ptr<CameraSession> weak) {
    for (;;) {
        if (co_await async::isCancelled())
            co_return;
        if (auto self = weak.lock())
            co_await self->tick();
        // The pause follows the tick, so a round takes 33 ms plus the tick's own time: about 30 a
        // second at most, and fewer while a zone action waits for the camera.
        co_await async::sleepFor(33ms);
    }
}

void CameraSession::handleFrame(const DetectionFrame& frame) {
    hadVideo_ = true;
    // A picture proves that the connection works, so a later loss gets the full number of tries
    // again.
    snapshot_.failedAttempts = 0;
    snapshot_.waitingForPictures = false;
    snapshot_.detectorProblem = frame.detectorProblem;
    pipeline_.ingest(frame.detections, frame.arrivalTime);
    snapshot_.image = frame.image;
    snapshot_.capturedAt = frame.arrivalTime;
    appendBounded(frameLog_, FrameLogEntry{frame.arrivalTime, static_cast<int>(frame.detections.size())});
    recentFrames_.push_back(frame.arrivalTime);
    // Keeps the arrival times of the last 2 seconds; half their number is the rate, so 50 frames
    // give 25.0. In the first 2 seconds of video the window is not yet full and the rate reads
    // low.
    while (!recentFrames_.empty() && frame.arrivalTime - recentFrames_.front() > 2)
        recentFrames_.pop_front();
    snapshot_.framesPerSecond = static_cast<double>(recentFrames_.size()) * 0.5;
    publish();
}

asio::awaitable<void> CameraSession::tick() {
    if (snapshot_.connection != ConnectionStatus::connected)
        co_return;
    PipelineOutput output = pipeline_.tick(hostTime());
    if (const auto& trace = pipeline_.trace())
        appendBounded(ticks_, *trace);
    // The velocity goes out before the actions are awaited, so a slow camera call does not hold it
    // back.
    if (output.drive)
        transport_->drive(output.drive->panVelocity, output.drive->tiltVelocity);
    // Read before the list is moved into perform(), after which its content can no longer be
    // relied on.
    const bool hadActions = !output.actions.empty();
    co_await perform(std::move(output.actions));
    // While connected, errors come through recordError(), which sets errorTime_. Such an error
    // shows for about 6 seconds; errors set after a teardown stay, because tick() returns early
    // when not connected.
    if (snapshot_.error && hostTime() - errorTime_ > 6)
        snapshot_.error.reset();
    tickCount_ += 1;
    // Every third tick, about 100 ms apart, is enough for a steady display; a tick with zone
    // actions is published at once.
    if (tickCount_ % 3 == 0 || hadActions)
        publish();
}

// Carries out the actions one at a time in their order. A failed one records its error and the
// rest still run. The list is taken by value, so it lives in the coroutine frame across the waits.
asio::awaitable<void> CameraSession::perform(std::vector<ZoneAction> actions) {
    for (const auto& action : actions) {
        if (auto recall = action.get<ZoneAction::RecallPreset>()) {
            // The zone state goes back to tracking before the error shows.
            std::optional<std::string> failure;
            try {
                co_await transport_->recallPreset(recall->number, recall->duration);
            } catch (const std::exception& error) {
                failure = messageOf(error);
            }
            if (failure) {
                pipeline_.abandonZone();
                recordError(*failure);
            }
        } else if (auto resume = action.get<ZoneAction::ResumeTracking>()) {
            // Without restoreHFOV there is nothing to send to the camera.
            if (resume->restoreHFOV) {
                auto call = transport_->setHFOV(*resume->restoreHFOV);
                co_await cameraCall(std::move(call));
            }
        } else if (action.is(ZoneAction::Kind::cancelPreset)) {
            auto call = transport_->cancelPreset();
            co_await cameraCall(std::move(call));
        }
    }
}

void CameraSession::recordError(const std::string& message) {
    snapshot_.error = message;
    errorTime_ = hostTime();
    publish();
}

void CameraSession::publish() {
    const double now = hostTime();
    if (snapshot_.connection == ConnectionStatus::connected) {
        // A stalled video must not go on showing its old rate.
        while (!recentFrames_.empty() && now - recentFrames_.front() > 2)
            recentFrames_.pop_front();
        snapshot_.framesPerSecond = static_cast<double>(recentFrames_.size()) * 0.5;
    }
    const auto& tracker = pipeline_.tracker();
    // Rebuilt from the tracker each time. Every person is a copy whose rect is replaced by the one
    // the pipeline gives for `now`; the tracker's own data stays untouched.
    snapshot_.people.clear();
    snapshot_.people.reserve(tracker.tracks.size());
    for (const auto& person : tracker.tracks) {
        snapshot_.people.push_back(person);
        snapshot_.people.back().rect = pipeline_.displayRect(person, now);
    }
    snapshot_.selectedID = tracker.selectedID;
    snapshot_.subjectVisible = tracker.subject(hostTime()).has_value();
    snapshot_.ptz = pipeline_.latestState();
    snapshot_.phase = pipeline_.zoneEngine().phase();
    snapshot_.isTracking = pipeline_.isTracking();
    snapshot_.holdBox = pipeline_.holdBox();
    snapshot_.lostPreset = pipeline_.lostPresetStatus();
    updatesContinuation_.yield(snapshot_);
}

asio::awaitable<bool> CameraSession::cameraCall(asio::awaitable<void> call) {
    std::optional<std::string> failure;
    try {
        // An asio awaitable begins to run when it is awaited, so an error thrown inside the call
        // surfaces within this try.
        co_await std::move(call);
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    if (failure)
        recordError(*failure);
    co_return !failure;
}

asio::awaitable<CameraSnapshot> CameraSession::current() {
    return onSession([](CameraSession& self) -> asio::awaitable<CameraSnapshot> {
        // Brings the fields taken from the pipeline up to date; otherwise they would be as old as
        // the last publish().
        self.publish();
        co_return self.snapshot_;
    });
}

asio::awaitable<void> CameraSession::switchTrackingOff() {
    auto actions = pipeline_.stop();
    // Sent before the actions are awaited, so that the last tracking velocity does not stand while
    // the camera answers them.
    transport_->drive(0, 0);
    co_await perform(std::move(actions));
    publish();
}

asio::awaitable<void> CameraSession::setTracking(bool on) {
    return onSession(
        [](CameraSession& self, bool on) -> asio::awaitable<void> {
            // Asking for the present state changes nothing: the pipeline is not restarted and no
            // command is sent.
            if (on == self.pipeline_.isTracking())
                co_return;
            if (!on) {
                co_await self.switchTrackingOff();
                co_return;
            }
            // Needs no connection: tracking can be switched on beforehand, and the ticks act on it
            // once the camera is connected.
            self.pipeline_.start();
            self.publish();
        },
        on);
}

asio::awaitable<void> CameraSession::recallPreset(int preset, double duration) {
    return onSession(
        [](CameraSession& self, int preset, double duration) -> asio::awaitable<void> {
            if (self.snapshot_.connection != ConnectionStatus::connected)
                co_return;
            // The ticks of a tracking session send velocities, which would compete with the preset
            // move.
            if (self.pipeline_.isTracking())
                co_await self.switchTrackingOff();
            // The duration is limited to the range the connected camera reported, not to a fixed
            // one.
            const double clamped = self.snapshot_.info.presetTimeRange.clamp(duration);
            auto call = self.transport_->recallPreset(preset, clamped);
            co_await self.cameraCall(std::move(call));
        },
        preset, duration);
}

asio::awaitable<void> CameraSession::manualDrive(double panVelocity, double tiltVelocity) {
    return onSession(
        [](CameraSession& self, double pan, double tilt) -> asio::awaitable<void> {
            // Dropped without an error while tracking is on, so that two sources of velocity never
            // compete, and while no camera is connected.
            if (!self.pipeline_.isTracking() && self.snapshot_.connection == ConnectionStatus::connected)
                self.transport_->drive(pan, tilt);
            co_return;
        },
        panVelocity, tiltVelocity);
}

asio::awaitable<void> CameraSession::setZoom(double hfov) {
    return onSession(
        [](CameraSession& self, double hfov) -> asio::awaitable<void> {
            if (self.snapshot_.connection != ConnectionStatus::connected)
                co_return;
            // Allowed while tracking, unlike manualDrive().
            auto call = self.transport_->setHFOV(hfov);
            co_await self.cameraCall(std::move(call));
        },
        hfov);
}

asio::awaitable<void> CameraSession::reloadPresets() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        if (self.snapshot_.connection != ConnectionStatus::connected)
            co_return;
        std::optional<CameraInfo> info;
        std::string failure;
        try {
            info = co_await self.transport_->reloadInfo();
        } catch (const std::exception& error) {
            failure = messageOf(error);
        }
        // Without info the catch has run and failure is set. The info from before stays in use.
        if (!info) {
            self.recordError(failure);
            co_return;
        }
        // The pipeline and the snapshot each hold the info, so both are replaced together, as in
        // attempt().
        self.pipeline_.setInfo(*info);
        self.snapshot_.info = *info;
        self.publish();
    });
}

asio::awaitable<void> CameraSession::resetTracking() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        auto actions = self.pipeline_.reset();
        // With tracking off the camera may be moving under manualDrive(), and a reset leaves that
        // movement alone.
        if (self.pipeline_.isTracking())
            self.transport_->drive(0, 0);
        co_await self.perform(std::move(actions));
        self.publish();
    });
}

asio::awaitable<void> CameraSession::update(TrackingSettings settings) {
    return onSession(
        [](CameraSession& self, TrackingSettings settings) -> asio::awaitable<void> {
            self.pipeline_.setSettings(settings);
            co_return;
        },
        std::move(settings));
}

asio::awaitable<void> CameraSession::update(std::vector<Zone> zones) {
    return onSession(
        [](CameraSession& self, std::vector<Zone> zones) -> asio::awaitable<void> {
            self.pipeline_.setZones(std::move(zones));
            co_return;
        },
        std::move(zones));
}

asio::awaitable<void> CameraSession::select(Point point) {
    return onSession(
        [](CameraSession& self, Point point) -> asio::awaitable<void> {
            self.pipeline_.select(point);
            // Published here because ticks publish only while connected; the new selection would
            // otherwise not show without a camera.
            self.publish();
            co_return;
        },
        point);
}

asio::awaitable<void> CameraSession::selectNext() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        self.pipeline_.selectNext();
        self.publish();
        co_return;
    });
}

asio::awaitable<void> CameraSession::clearSelection() {
    return onSession([](CameraSession& self) -> asio::awaitable<void> {
        self.pipeline_.clearSelection();
        self.publish();
        co_return;
    });
}

asio::awaitable<SessionDiagnostics> CameraSession::diagnostics() {
    return onSession([](CameraSession& self) -> asio::awaitable<SessionDiagnostics> {
        SessionDiagnostics result;
        result.ticks.assign(self.ticks_.begin(), self.ticks_.end());
        result.frameTimes.reserve(self.frameLog_.size());
        result.frameDetections.reserve(self.frameLog_.size());
        // Splits the log into two parallel lists: the same index in both means the same frame.
        for (const auto& entry : self.frameLog_) {
            result.frameTimes.push_back(entry.time);
            result.frameDetections.push_back(entry.detections);
        }
        result.stateTimes.assign(self.stateTimes_.begin(), self.stateTimes_.end());
        result.transport = self.transport_->stats();
        result.settings = self.pipeline_.settings();
        result.info = self.pipeline_.info();
        co_return result;
    });
}

} // namespace velmora
