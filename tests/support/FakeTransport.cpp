/*
 * Stands in for a camera by keeping a script and a log behind one mutex. Test code sets delays,
 * failures and camera info; the transport methods log their call first and then act on the script,
 * so a call that fails is still in the log. Poses and frames pass from the push methods into the
 * continuation kept by the latest states() or frames() call. The mutex is not recursive and
 * helpers such as record lock it themselves, so they must be called without holding it, and no
 * lock is held across a co_await.
 */
#include "support/FakeTransport.h"

#include "async/Task.h"
#include "transport/LinkFailure.h"

#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace {
// Can be caught as a std::runtime_error or recognised as a LinkFailure that reports itself
// permanent.
struct PermanentFailure : std::runtime_error, LinkFailure {
    using std::runtime_error::runtime_error;
    bool isPermanent() const noexcept override { return true; }
};

// The classic locale keeps the decimal point a point whatever the global locale is. Default
// formatting drops trailing zeros and keeps six significant digits: 2.0 gives "2", 0.25 gives
// "0.25".
std::string format(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
} // namespace

void FakeTransport::setInfo(CameraInfo info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}

// Replaces any earlier connect script, including a permanent one; a count of 0 lets connects
// succeed again.
void FakeTransport::failConnects(int count, std::string message) {
    std::lock_guard lock(mutex_);
    connectFailures_ = count;
    connectFailsForGood_ = false;
    connectFailure_ = std::move(message);
}

void FakeTransport::failConnectsForGood(std::string message) {
    std::lock_guard lock(mutex_);
    connectFailures_ = 0;
    connectFailsForGood_ = true;
    connectFailure_ = std::move(message);
}

void FakeTransport::setConnectDelay(Duration delay) {
    std::lock_guard lock(mutex_);
    connectDelay_ = delay;
}

void FakeTransport::setShutdownDelay(Duration delay) {
    std::lock_guard lock(mutex_);
    shutdownDelay_ = delay;
}

// Holds one message per operation, so a second call before the first is used replaces it. It takes
// effect in the methods that call throwIfScripted with that name; connect has its own script.
void FakeTransport::failNext(const std::string& operation, std::string message) {
    std::lock_guard lock(mutex_);
    failures_[operation] = std::move(message);
}

bool FakeTransport::pushState(const PTZState& state) {
    std::lock_guard lock(mutex_);
    return states_.yield(state);
}

bool FakeTransport::pushFrame(DetectionFrame frame) {
    std::lock_guard lock(mutex_);
    return frames_.yield(std::move(frame));
}

void FakeTransport::endStates(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    states_.finish(error);
}

void FakeTransport::endFrames(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    frames_.finish(error);
}

void FakeTransport::reportError(const std::string& message) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock but called after it is released, so the handler may call back into
        // this object without deadlock.
        handler = errorHandler_;
    }
    if (handler)
        handler(message);
}

std::vector<std::string> FakeTransport::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<DriveCommand> FakeTransport::drives() const {
    std::lock_guard lock(mutex_);
    return drives_;
}

// Matches the bare name or the name followed by a space: "drive" counts "drive 0 0" but would not
// count "driver 1".
int FakeTransport::count(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& call : calls_)
        if (call == operation || call.rfind(operation + " ", 0) == 0)
            ++n;
    return n;
}

void FakeTransport::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// A scripted failure works once: it is erased before the throw, so the next call of that operation
// succeeds.
void FakeTransport::throwIfScripted(const std::string& operation) {
    std::optional<std::string> message;
    {
        std::lock_guard lock(mutex_);
        auto it = failures_.find(operation);
        if (it == failures_.end())
            return;
        message = it->second;
        failures_.erase(it);
    }
    throw std::runtime_error(*message);
}

asio::awaitable<CameraInfo> FakeTransport::connect() {
    record("connect");
    Duration delay;
    {
        std::lock_guard lock(mutex_);
        delay = connectDelay_;
    }
    if (delay.count() > 0)
        co_await async::sleepFor(delay);
    // The outcome is taken after the delay, so a script changed during the wait still applies to
    // this connect.
    auto [failure, info] = connectOutcome();
    if (failure) {
        bool forGood = false;
        {
            std::lock_guard lock(mutex_);
            forGood = connectFailsForGood_;
        }
        if (forGood)
            throw PermanentFailure(*failure);
        throw std::runtime_error(*failure);
    }
    co_return info;
}

// Uses up one scripted failure per call. After failConnects(2, "x") the count goes 2, 1, 0: two
// calls return "x" and the third returns no failure. A permanent failure is tested first and never
// runs out.
std::pair<std::optional<std::string>, CameraInfo> FakeTransport::connectOutcome() {
    std::lock_guard lock(mutex_);
    if (connectFailsForGood_)
        return {connectFailure_, info_};
    if (connectFailures_ > 0) {
        --connectFailures_;
        return {connectFailure_, info_};
    }
    return {std::nullopt, info_};
}

CameraInfo FakeTransport::currentInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

asio::awaitable<CameraInfo> FakeTransport::reloadInfo() {
    record("reloadInfo");
    throwIfScripted("reloadInfo");
    co_return currentInfo();
}

async::Stream<PTZState> FakeTransport::states() {
    auto [stream, continuation] = async::makeStream<PTZState>(async::Buffering::unbounded());
    std::lock_guard lock(mutex_);
    // Replaces the earlier producer, so later pushes reach only the newest stream.
    states_ = continuation;
    return std::move(stream);
}

async::Stream<DetectionFrame> FakeTransport::frames() {
    // Poses are buffered without limit, but frames with newest(1), so a test should not expect
    // every frame pushed ahead of the reader to arrive.
    auto [stream, continuation] = async::makeStream<DetectionFrame>(async::Buffering::newest(1));
    std::lock_guard lock(mutex_);
    frames_ = continuation;
    return std::move(stream);
}

void FakeTransport::drive(double panVelocity, double tiltVelocity) {
    // The log text is rounded by format, while drives_ keeps the exact velocities. record must
    // finish before the lock below is taken.
    record("drive " + format(panVelocity) + " " + format(tiltVelocity));
    std::lock_guard lock(mutex_);
    drives_.push_back({panVelocity, tiltVelocity});
}

asio::awaitable<void> FakeTransport::recallPreset(int preset, double duration) {
    // Logged as "recallPreset 3 2" for preset 3 over 2.0, the form tests compare with calls().
    record("recallPreset " + std::to_string(preset) + " " + format(duration));
    throwIfScripted("recallPreset");
    co_return;
}

asio::awaitable<void> FakeTransport::cancelPreset() {
    record("cancelPreset");
    throwIfScripted("cancelPreset");
    co_return;
}

asio::awaitable<void> FakeTransport::setHFOV(double hfov) {
    record("setHFOV " + format(hfov));
    throwIfScripted("setHFOV");
    co_return;
}

void FakeTransport::setErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    errorHandler_ = std::move(handler);
}

std::map<std::string, double> FakeTransport::stats() {
    std::lock_guard lock(mutex_);
    return {{"calls", static_cast<double>(calls_.size())}};
}

asio::awaitable<void> FakeTransport::shutdown() {
    record("shutdown");
    Duration delay;
    {
        std::lock_guard lock(mutex_);
        delay = shutdownDelay_;
        // Both streams end before the delay, so their readers can finish while a slow shutdown is
        // still waiting.
        states_.finish();
        frames_.finish();
    }
    if (delay.count() > 0)
        co_await async::sleepFor(delay);
}

} // namespace velmora::test
