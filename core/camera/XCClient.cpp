#include "camera/XCClient.h"

#include "async/Task.h"
#include "async/Waiter.h"
#include "camera/FrameAnalyzer.h"
#include "camera/XCResponse.h"
#include "http/HTTPText.h"
#include "http/XCError.h"
#include "text/Text.h"
#include "tracking/HostTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

namespace velmora {

namespace {

// Every request fails on this address before any traffic: it has no host.
URL placeholderURL() {
    URL url;
    url.scheme = "http";
    return url;
}

URL rootURL(const std::string& host) {
    const std::string text = host.find("://") == std::string::npos ? "http://" + host : host;
    auto url = URL::parse(text);
    if (!url || url->host.empty())
        url = placeholderURL();
    return url->appendingPathSegment("-wvhttp-01-");
}

const std::vector<URLQueryItem>& stopQuery() {
    static const std::vector<URLQueryItem> query = XCResponse::driveQuery(0, 0, CameraInfo{});
    return query;
}

std::string messageOf(const std::exception& error) {
    if (auto camera = dynamic_cast<const XCError*>(&error))
        return camera->errorDescription();
    return error.what();
}

} // namespace

// The one-shot completion a caller of send() waits on.
struct XCClient::Completion {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr error;
    async::Waiter waiter;

    void resume(std::exception_ptr failure = nullptr) {
        std::unique_lock lock(mutex);
        if (done)
            return;
        done = true;
        error = std::move(failure);
        auto waiting = std::move(waiter);
        lock.unlock();
        waiting.wake();
    }

    static asio::awaitable<void> wait(std::shared_ptr<Completion> self) {
        auto enlist = [self](async::Waiter waiter) {
            std::unique_lock lock(self->mutex);
            if (self->done) {
                lock.unlock();
                waiter.wake();
                return;
            }
            self->waiter = std::move(waiter);
        };
        // The worker answers every command within its request time-out, so the wait is not
        // cut short by a cancelled caller: the command is on its way to the camera either way.
        auto resumed = async::Waiter::wait(std::move(enlist), nullptr);
        co_await std::move(resumed);
        std::lock_guard lock(self->mutex);
        if (self->error)
            std::rethrow_exception(self->error);
    }
};

std::shared_ptr<XCClient> XCClient::create(std::string host, std::string username, std::string password,
                                           int videoStream, DetectorFactory detector, TLSTrust trust,
                                           async::Executor executor) {
    return std::shared_ptr<XCClient>(new XCClient(std::move(host), std::move(username), std::move(password),
                                                  videoStream, std::move(detector), std::move(trust),
                                                  std::move(executor)));
}

XCClient::XCClient(std::string host, std::string username, std::string password, int videoStream,
                   DetectorFactory detector, TLSTrust trust, async::Executor executor)
    : baseURL_(rootURL(host)), http_(std::move(username), std::move(password), 5, std::move(trust), executor),
      videoStream_(videoStream), executor_(std::move(executor)),
      analyzer_(std::make_unique<FrameAnalyzer>(std::move(detector), executor_)) {}

XCClient::~XCClient() = default;

URL XCClient::makeURL(const std::string& endpoint, const std::vector<URLQueryItem>& items) const {
    return baseURL_.appendingPathSegment(endpoint).withQueryItems(items);
}

// Camera information and poses

asio::awaitable<CameraInfo> XCClient::reloadInfo() {
    auto request = http_.get(makeURL("info.cgi", {{"item", "s.hardware,c.1.pan,c.1.tilt,c.1.zoom,p"}}));
    const std::string body = co_await std::move(request);
    CameraInfo info = XCResponse::cameraInfo(XCResponse::parse(body));
    {
        std::lock_guard lock(lock_);
        info_ = info;
    }
    co_return info;
}

asio::awaitable<CameraInfo> XCClient::connect() {
    // Each attempt of the session may cost one failed login, never more.
    http_.forgetRefusals();
    auto reload = reloadInfo();
    CameraInfo info = co_await std::move(reload);
    {
        // The first drive after a (re)connection always goes out, even a stop.
        std::lock_guard lock(lock_);
        lastSentDrive_.reset();
        desired_ = DriveCommand::stop();
    }
    co_return info;
}

namespace {

// The keys of the status stream that make a pose. Cameras may send only the keys that changed: the
// newest value of each of these is kept, and every other key is passed over, so that a camera (or
// anyone answering in its place) cannot fill the memory with keys.
bool isPoseKey(const std::string& key) {
    return key == "c.1.pan" || key == "c.1.tilt" || key == "c.1.zoom" || key == "p.status";
}

asio::awaitable<void> readPoses(async::Stream<HTTPClient::Part> parts, async::Continuation<PTZState> poses) {
    std::exception_ptr failure;
    try {
        XCResponse::Values values;
        for (;;) {
            auto next = parts.next();
            std::optional<HTTPClient::Part> part = co_await std::move(next);
            if (!part)
                break;
            if (part->body.size() > XCClient::maxStatusPartBytes)
                throw XCError::oversizedStatus(static_cast<std::int64_t>(part->body.size()));
            for (auto& [key, value] : XCResponse::parse(text::replacingInvalidUTF8(part->body)))
                if (isPoseKey(key))
                    values[key] = std::move(value);
            auto number = [&](const char* key) -> std::optional<double> {
                auto it = values.find(key);
                return it == values.end() ? std::nullopt : http::parseDouble(it->second);
            };
            const auto pan = number("c.1.pan"), tilt = number("c.1.tilt"), zoom = number("c.1.zoom");
            if (!pan || !tilt || !zoom)
                continue;
            auto status = values.find("p.status");
            poses.yield(PTZState{*pan / 100, *tilt / 100, *zoom / 100,
                                 status != values.end() && status->second == "1", part->receivedAt});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    poses.finish(std::move(failure));
}

} // namespace

async::Stream<PTZState> XCClient::states() {
    auto parts = async::makeStream<HTTPClient::Part>(async::Buffering::unbounded());
    http_.stream(
        makeURL("info.cgi",
                {{"type", "stream"}, {"interval", "33"}, {"item", "c.1.pan,c.1.tilt,c.1.zoom,p.status"}}),
        86400, parts.second);
    auto poses = async::makeStream<PTZState>(async::Buffering::unbounded());
    auto task =
        async::TaskHandle::spawn(executor_, [in = std::move(parts.first), out = poses.second]() mutable {
            return readPoses(std::move(in), out);
        });
    poses.second.onTermination([task](async::Termination) { task.cancel(); });
    return std::move(poses.first);
}

// Video

async::Stream<DetectionFrame> XCClient::frames() {
    std::vector<URLQueryItem> items;
    if (videoStream_ >= 1)
        items.push_back({"w", text::decimal(videoStream_)});
    // Only the newest picture waits while one is analysed, and only the newest frame while the
    // session is busy: a slow detector lowers the frame rate but never adds delay.
    double timeout;
    {
        std::lock_guard lock(lock_);
        timeout = videoTimeout_;
    }
    auto parts = async::makeStream<HTTPClient::Part>(async::Buffering::newest(1));
    http_.stream(makeURL("video.cgi", items), timeout, parts.second);
    auto frames = async::makeStream<DetectionFrame>(async::Buffering::newest(1));
    analyzer_->analyse(std::move(parts.first), frames.second, timeout);
    return std::move(frames.first);
}

void XCClient::setVideoTimeout(double seconds) {
    std::lock_guard lock(lock_);
    videoTimeout_ = seconds;
}

// Control

void XCClient::drive(double panVelocity, double tiltVelocity) {
    bool start;
    {
        std::lock_guard lock(lock_);
        desired_ = DriveCommand{panVelocity, tiltVelocity};
        driveSuspended_ = false;
        start = claimWorker();
    }
    if (start)
        startWorker();
}

bool XCClient::claimWorker() {
    if (workerRunning_)
        return false;
    workerRunning_ = true;
    return true;
}

void XCClient::startWorker() {
    async::TaskHandle::spawn(executor_, [self = shared_from_this()] { return runWorker(self); });
}

asio::awaitable<void> XCClient::recallPreset(int preset, double duration) {
    std::int64_t ms = 4000;
    if (std::isfinite(duration))
        ms = std::llround(std::clamp(duration * 1000, 0.0, 600000.0));
    return send({{"p", text::decimal(preset)}, {"p.ptztime", text::decimal(ms)}}, true, std::nullopt);
}

asio::awaitable<void> XCClient::cancelPreset() {
    return send({{"p.action", "stop"}}, true, std::nullopt);
}

asio::awaitable<void> XCClient::setHFOV(double hfov) {
    // A value that is not a number, or one whose hundredfold no request can carry, sends nothing.
    if (!std::isfinite(hfov) || std::abs(hfov) > 1e15)
        co_return;
    auto request = send({{"c.1.zoom", text::decimal(std::llround(hfov * 100))}}, false, "zoom");
    co_await std::move(request);
}

void XCClient::setErrorHandler(std::function<void(const std::string&)> handler) {
    analyzer_->setErrorHandler(handler);
    std::lock_guard lock(lock_);
    errorHandler_ = std::move(handler);
}

std::map<std::string, double> XCClient::stats() {
    std::lock_guard lock(lock_);
    return counters_;
}

asio::awaitable<void> XCClient::shutdown() {
    {
        std::lock_guard lock(lock_);
        desired_ = DriveCommand::stop();
    }
    try {
        auto request = send(stopQuery(), true, std::nullopt);
        co_await std::move(request);
    } catch (const std::exception&) {
        // The session is going away; a camera that cannot be reached stops on its own.
    }
}

asio::awaitable<void> XCClient::send(std::vector<URLQueryItem> items, bool haltsDrive,
                                     std::optional<std::string> replaces) {
    auto completion = std::make_shared<Completion>();
    std::shared_ptr<Completion> superseded;
    bool start;
    {
        std::lock_guard lock(lock_);
        if (haltsDrive) {
            desired_ = DriveCommand::stop();
            driveSuspended_ = true;
        }
        QueuedCommand command{std::move(items), haltsDrive, replaces, completion};
        auto same = replaces ? std::find_if(commands_.begin(), commands_.end(),
                                            [&](const QueuedCommand& c) { return c.replaces == replaces; })
                             : commands_.end();
        if (same != commands_.end()) {
            superseded = std::move(same->completion);
            *same = std::move(command);
        } else {
            commands_.push_back(std::move(command));
        }
        start = claimWorker();
    }
    // The older request was never sent, but what it asked for is now on its way.
    if (superseded)
        superseded->resume();
    if (start)
        startWorker();
    co_await Completion::wait(completion);
}

std::optional<XCClient::Job> XCClient::nextJob(const std::vector<URLQueryItem>& stop) {
    if (!commands_.empty()) {
        const QueuedCommand& first = commands_.front();
        if (first.haltsDrive && lastSentDrive_ && *lastSentDrive_ != stop)
            return Job{Job::Kind::drive, stop, nullptr};
        Job job{Job::Kind::command, std::move(commands_.front().items),
                std::move(commands_.front().completion)};
        commands_.pop_front();
        return job;
    }
    auto query = XCResponse::driveQuery(desired_.panVelocity, desired_.tiltVelocity, info_);
    if (!driveSuspended_ && (!lastSentDrive_ || query != *lastSentDrive_))
        return Job{Job::Kind::drive, std::move(query), nullptr};
    workerRunning_ = false;
    return std::nullopt;
}

asio::awaitable<void> XCClient::runWorker(std::shared_ptr<XCClient> self) {
    const std::vector<URLQueryItem>& stop = stopQuery();
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(self->lock_);
            job = self->nextJob(stop);
        }
        if (!job)
            co_return;
        std::exception_ptr failure;
        std::string message;
        try {
            auto request = self->perform(job->items, job->kind == Job::Kind::drive ? "drive" : "command");
            co_await std::move(request);
        } catch (const std::exception& error) {
            failure = std::current_exception();
            message = messageOf(error);
        }
        if (job->kind == Job::Kind::drive) {
            std::function<void(const std::string&)> handler;
            {
                std::lock_guard lock(self->lock_);
                if (!failure) {
                    self->lastSentDrive_ = job->items;
                } else {
                    // What the head does now is unknown: the wanted drive goes again until one gets
                    // through, even a stop after a movement, and the camera's refusal is told on every
                    // attempt rather than only while the wanted speed changes. A stop that cannot be
                    // delivered no longer holds back the command after it either.
                    self->lastSentDrive_.reset();
                    handler = self->errorHandler_;
                }
            }
            if (failure) {
                if (handler)
                    handler(message);
                co_await async::sleepFor(std::chrono::milliseconds(500));
            }
        } else {
            job->completion->resume(std::move(failure));
        }
        co_await async::sleepFor(commandInterval);
    }
}

asio::awaitable<void> XCClient::perform(std::vector<URLQueryItem> items, std::string kind) {
    const double t0 = hostTime();
    try {
        auto request = http_.get(makeURL("control.cgi", items));
        co_await std::move(request);
    } catch (...) {
        std::lock_guard lock(lock_);
        counters_[kind + "Failed"] += 1;
        throw;
    }
    const double ms = (hostTime() - t0) * 1000;
    std::lock_guard lock(lock_);
    counters_[kind + "Sent"] += 1;
    counters_[kind + "TotalMs"] += ms;
    auto& max = counters_[kind + "MaxMs"];
    max = std::max(max, ms);
}

} // namespace velmora
