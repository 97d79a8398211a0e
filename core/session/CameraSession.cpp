#include "session/CameraSession.h"

#include "tracking/HostTime.h"
#include "transport/LinkFailure.h"

#include <algorithm>

namespace velmora {

using namespace std::chrono_literals;

namespace {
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
    auto failure = dynamic_cast<const LinkFailure*>(&error);
    return failure && failure->isPermanent();
}
} // namespace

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
    auto [stream, continuation] = async::makeStream<CameraSnapshot>(async::Buffering::newest(1));
    updates_ = std::move(stream);
    updatesContinuation_ = continuation;
}

CameraSession::~CameraSession() {
    // Loops and the retry timer hold the session weakly and would idle on; stop them with it.
    for (auto& task : tasks_)
        task.cancel();
    retryTask_.cancel();
    updatesContinuation_.finish();
}

async::Stream<CameraSnapshot> CameraSession::snapshots() {
    return std::move(updates_);
}

// MARK: Public operations: each hops onto the session's strand.

asio::awaitable<void> CameraSession::connect() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->connectOnSession(); });
}

asio::awaitable<void> CameraSession::disconnect() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->disconnectOnSession(); });
}

asio::awaitable<CameraSnapshot> CameraSession::current() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->currentOnSession(); });
}

asio::awaitable<void> CameraSession::setTracking(bool on) {
    return async::onExecutor(strand_,
                             [self = shared_from_this(), on] { return self->setTrackingOnSession(on); });
}

asio::awaitable<void> CameraSession::recallPreset(int preset, double duration) {
    return async::onExecutor(strand_, [self = shared_from_this(), preset, duration] {
        return self->recallPresetOnSession(preset, duration);
    });
}

asio::awaitable<void> CameraSession::manualDrive(double panVelocity, double tiltVelocity) {
    return onSession([panVelocity, tiltVelocity](CameraSession& self) {
        if (self.pipeline_.isTracking() || self.snapshot_.connection != ConnectionStatus::connected)
            return;
        self.transport_->drive(panVelocity, tiltVelocity);
    });
}

asio::awaitable<void> CameraSession::setZoom(double hfov) {
    return async::onExecutor(strand_,
                             [self = shared_from_this(), hfov] { return self->setZoomOnSession(hfov); });
}

asio::awaitable<void> CameraSession::reloadPresets() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->reloadPresetsOnSession(); });
}

asio::awaitable<void> CameraSession::resetTracking() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->resetTrackingOnSession(); });
}

asio::awaitable<void> CameraSession::update(TrackingSettings settings) {
    return onSession(
        [settings = std::move(settings)](CameraSession& self) { self.pipeline_.setSettings(settings); });
}

asio::awaitable<void> CameraSession::update(std::vector<Zone> zones) {
    return onSession([zones = std::move(zones)](CameraSession& self) { self.pipeline_.setZones(zones); });
}

asio::awaitable<void> CameraSession::select(Point point) {
    return onSession([point](CameraSession& self) {
        self.pipeline_.select(point);
        self.publish();
    });
}

asio::awaitable<void> CameraSession::selectNext() {
    return onSession([](CameraSession& self) {
        self.pipeline_.selectNext();
        self.publish();
    });
}

asio::awaitable<void> CameraSession::clearSelection() {
    return onSession([](CameraSession& self) {
        self.pipeline_.clearSelection();
        self.publish();
    });
}

asio::awaitable<SessionDiagnostics> CameraSession::diagnostics() {
    return async::onExecutor(strand_, [self = shared_from_this()] { return self->diagnosticsOnSession(); });
}

asio::awaitable<void> CameraSession::onSession(std::function<void(CameraSession&)> work) {
    return async::onExecutor(strand_,
                             [self = shared_from_this(), work = std::move(work)]() -> asio::awaitable<void> {
                                 work(*self);
                                 co_return;
                             });
}

// MARK: Connection

asio::awaitable<void> CameraSession::connectOnSession() {
    co_await waitForTeardowns();
    if (wantsConnection_)
        co_return;
    wantsConnection_ = true;
    ++generation_;
    hadVideo_ = false;
    snapshot_.failedAttempts = 0;
    snapshot_.gaveUp = false;
    snapshot_.error.reset();
    transport_->setErrorHandler([weak = weak_from_this(), strand = strand_](const std::string& message) {
        asio::post(strand, [weak, message] {
            if (auto self = weak.lock())
                self->transportError(message);
        });
    });
    co_await run(generation_);
}

void CameraSession::transportError(const std::string& message) {
    recordError(message);
}

asio::awaitable<void> CameraSession::run(std::uint64_t generation) {
    snapshot_.connection = ConnectionStatus::connecting;
    publish();

    std::optional<CameraInfo> info;
    std::string failure;
    bool permanent = false;
    try {
        info = co_await transport_->connect();
    } catch (const std::exception& error) {
        failure = messageOf(error);
        permanent = retryCannotMend(error);
    }
    if (!info) {
        co_await connectionFailed(failure, generation, permanent);
        co_return;
    }
    if (!wantsConnection_ || generation_ != generation)
        co_return;

    pipeline_.setInfo(*info);
    snapshot_.info = *info;
    snapshot_.connection = ConnectionStatus::connected;
    snapshot_.error.reset();
    publish();

    auto states = transport_->states();
    auto frames = detections_->frames();
    for (auto& task : tasks_)
        task.cancel();
    std::weak_ptr<CameraSession> weak = weak_from_this();
    tasks_ = {
        async::TaskHandle::spawn(strand_,
                                 [weak, generation, s = std::move(states)]() mutable {
                                     return poseLoop(weak, std::move(s), generation);
                                 }),
        async::TaskHandle::spawn(strand_,
                                 [weak, generation, f = std::move(frames)]() mutable {
                                     return videoLoop(weak, std::move(f), generation);
                                 }),
        async::TaskHandle::spawn(strand_, [weak] { return tickLoop(weak); }),
    };
}

asio::awaitable<void> CameraSession::connectionFailed(std::string message, std::uint64_t generation,
                                                      bool permanent) {
    if (!wantsConnection_ || generation_ != generation || co_await async::isCancelled())
        co_return;
    const std::uint64_t current = ++generation_;
    co_await teardown();
    if (!wantsConnection_ || generation_ != current)
        co_return;
    pipeline_.forgetMotion();
    if (permanent) {
        // Not counted as a try: no retry follows, and the operator reads the reason as it is.
        wantsConnection_ = false;
        pipeline_.stop();
        snapshot_.gaveUp = true;
        snapshot_.error = std::move(message);
        publish();
        co_return;
    }
    snapshot_.failedAttempts += 1;
    if (snapshot_.failedAttempts < maxAttempts) {
        snapshot_.error = message;
        publish();
        startRetry(current);
        co_return;
    }
    wantsConnection_ = false;
    pipeline_.stop();
    snapshot_.gaveUp = true;
    snapshot_.error = std::string(hadVideo_ ? "Lost the connection and couldn't get it back in "
                                            : "Couldn't connect after ") +
                      std::to_string(maxAttempts) + " tries: " + message;
    publish();
}

void CameraSession::startRetry(std::uint64_t generation) {
    retryTask_.cancel();
    retryTask_ = async::TaskHandle::spawn(
        strand_, [weak = weak_from_this(), generation, delay = retryDelay_]() -> asio::awaitable<void> {
            co_await async::sleepFor(delay);
            auto self = weak.lock();
            if (!self)
                co_return;
            if (self->wantsConnection_ && self->generation_ == generation &&
                self->snapshot_.connection == ConnectionStatus::disconnected)
                co_await self->run(generation);
        });
}

asio::awaitable<void> CameraSession::teardown() {
    for (auto& task : tasks_)
        task.cancel();
    tasks_.clear();
    ++teardowns_;
    co_await transport_->shutdown();
    snapshot_.connection = ConnectionStatus::disconnected;
    snapshot_.framesPerSecond = 0;
    if (--teardowns_ == 0) {
        auto waiting = std::move(teardownWaiters_);
        for (auto& waiter : waiting)
            waiter.wake();
    }
}

asio::awaitable<void> CameraSession::waitForTeardowns() {
    while (teardowns_ > 0) {
        auto enlist = [this](async::detail::Waiter waiter) { teardownWaiters_.push_back(std::move(waiter)); };
        auto finished = async::detail::Waiter::wait(std::move(enlist), nullptr);
        co_await std::move(finished);
    }
}

asio::awaitable<void> CameraSession::disconnectOnSession() {
    wantsConnection_ = false;
    ++generation_;
    // Counted as a teardown from the start, so that a connect() arriving while the zone preset
    // is being cancelled waits for this disconnect to finish instead of racing it.
    ++teardowns_;
    auto actions = pipeline_.stop();
    co_await perform(std::move(actions));
    co_await teardown();
    if (--teardowns_ == 0) {
        auto waiting = std::move(teardownWaiters_);
        for (auto& waiter : waiting)
            waiter.wake();
    }
    snapshot_.error.reset();
    snapshot_.failedAttempts = 0;
    snapshot_.gaveUp = false;
    publish();
}

// MARK: Loops

asio::awaitable<void> CameraSession::poseLoop(std::weak_ptr<CameraSession> weak,
                                              async::Stream<PTZState> stream, std::uint64_t generation) {
    std::string message = "The camera closed its status connection.";
    bool permanent = false;
    try {
        while (auto state = co_await stream.next()) {
            if (auto self = weak.lock()) {
                self->pipeline_.ingest(*state);
                appendBounded(self->stateTimes_, state->time);
            }
        }
    } catch (const std::exception& error) {
        message = messageOf(error);
        permanent = retryCannotMend(error);
    }
    if (auto self = weak.lock())
        co_await self->connectionFailed(message, generation, permanent);
}

asio::awaitable<void> CameraSession::videoLoop(std::weak_ptr<CameraSession> weak,
                                               async::Stream<DetectionFrame> stream,
                                               std::uint64_t generation) {
    std::string message = "The camera closed its video connection.";
    bool permanent = false;
    try {
        while (auto frame = co_await stream.next()) {
            if (auto self = weak.lock())
                self->handleFrame(*frame);
        }
    } catch (const std::exception& error) {
        message = messageOf(error);
        permanent = retryCannotMend(error);
    }
    if (auto self = weak.lock())
        co_await self->connectionFailed(message, generation, permanent);
}

asio::awaitable<void> CameraSession::tickLoop(std::weak_ptr<CameraSession> weak) {
    for (;;) {
        if (co_await async::isCancelled())
            co_return;
        if (auto self = weak.lock())
            co_await self->tick();
        co_await async::sleepFor(33ms);
    }
}

void CameraSession::handleFrame(const DetectionFrame& frame) {
    hadVideo_ = true;
    snapshot_.failedAttempts = 0;
    pipeline_.ingest(frame.detections, frame.arrivalTime);
    snapshot_.image = frame.image;
    snapshot_.capturedAt = frame.arrivalTime;
    appendBounded(frameLog_, FrameLogEntry{frame.arrivalTime, static_cast<int>(frame.detections.size())});
    recentFrames_.push_back(frame.arrivalTime);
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
    if (output.drive)
        transport_->drive(output.drive->panVelocity, output.drive->tiltVelocity);
    const bool hadActions = !output.actions.empty();
    co_await perform(std::move(output.actions));
    if (snapshot_.error && hostTime() - errorTime_ > 6)
        snapshot_.error.reset();
    tickCount_ += 1;
    if (tickCount_ % 3 == 0 || hadActions)
        publish();
}

asio::awaitable<void> CameraSession::perform(std::vector<ZoneAction> actions) {
    for (const auto& action : actions) {
        std::optional<std::string> failure;
        try {
            if (auto recall = action.get<ZoneAction::RecallPreset>()) {
                co_await transport_->recallPreset(recall->number, recall->duration);
            } else if (auto resume = action.get<ZoneAction::ResumeTracking>()) {
                if (resume->restoreHFOV)
                    co_await transport_->setHFOV(*resume->restoreHFOV);
            } else if (action.is(ZoneAction::Kind::cancelPreset)) {
                co_await transport_->cancelPreset();
            }
        } catch (const std::exception& error) {
            failure = messageOf(error);
        }
        if (failure) {
            if (action.is(ZoneAction::Kind::recallPreset))
                pipeline_.abandonZone();
            recordError(*failure);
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

// MARK: Commands

asio::awaitable<CameraSnapshot> CameraSession::currentOnSession() {
    publish();
    co_return snapshot_;
}

asio::awaitable<void> CameraSession::switchTrackingOff() {
    auto actions = pipeline_.stop();
    transport_->drive(0, 0);
    co_await perform(std::move(actions));
    publish();
}

asio::awaitable<void> CameraSession::setTrackingOnSession(bool on) {
    if (on == pipeline_.isTracking())
        co_return;
    if (on) {
        pipeline_.start();
        publish();
        co_return;
    }
    co_await switchTrackingOff();
}

asio::awaitable<void> CameraSession::recallPresetOnSession(int preset, double duration) {
    if (snapshot_.connection != ConnectionStatus::connected)
        co_return;
    if (pipeline_.isTracking())
        co_await switchTrackingOff();
    const double clamped = snapshot_.info.presetTimeRange.clamp(duration);
    std::optional<std::string> failure;
    try {
        co_await transport_->recallPreset(preset, clamped);
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    if (failure)
        recordError(*failure);
}

asio::awaitable<void> CameraSession::setZoomOnSession(double hfov) {
    if (snapshot_.connection != ConnectionStatus::connected)
        co_return;
    std::optional<std::string> failure;
    try {
        co_await transport_->setHFOV(hfov);
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    if (failure)
        recordError(*failure);
}

asio::awaitable<void> CameraSession::reloadPresetsOnSession() {
    if (snapshot_.connection != ConnectionStatus::connected)
        co_return;
    std::optional<CameraInfo> info;
    std::string failure;
    try {
        info = co_await transport_->reloadInfo();
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    if (!info) {
        recordError(failure);
        co_return;
    }
    pipeline_.setInfo(*info);
    snapshot_.info = *info;
    publish();
}

asio::awaitable<void> CameraSession::resetTrackingOnSession() {
    auto actions = pipeline_.reset();
    if (pipeline_.isTracking())
        transport_->drive(0, 0);
    co_await perform(std::move(actions));
    publish();
}

asio::awaitable<SessionDiagnostics> CameraSession::diagnosticsOnSession() {
    SessionDiagnostics result;
    result.ticks.assign(ticks_.begin(), ticks_.end());
    result.frameTimes.reserve(frameLog_.size());
    result.frameDetections.reserve(frameLog_.size());
    for (const auto& entry : frameLog_) {
        result.frameTimes.push_back(entry.time);
        result.frameDetections.push_back(entry.detections);
    }
    result.stateTimes.assign(stateTimes_.begin(), stateTimes_.end());
    result.transport = transport_->stats();
    result.settings = pipeline_.settings();
    result.info = pipeline_.info();
    co_return result;
}

} // namespace velmora
