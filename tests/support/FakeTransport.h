#pragma once

#include "async/Stream.h"
#include "tracking/DriveCommand.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// A scriptable camera for session tests: it records every call, fails and delays on demand, and
// lets the test feed poses and frames into the streams it handed out.
class FakeTransport : public PTZTransport, public DetectionSource {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Scripting (thread-safe).
    void setInfo(CameraInfo info);
    void failConnects(int count, std::string message); // the next `count` connects throw
    // The next connects throw an error that retrying cannot mend (as a refused password), so the
    // session gives up at once, until failConnects or this is called again.
    void failConnectsForGood(std::string message);
    void setConnectDelay(Duration delay);
    void setShutdownDelay(Duration delay);
    void failNext(const std::string& operation, std::string message); // "recallPreset", "cancelPreset", ...

    // Feeding the streams of the current connection.
    bool pushState(const PTZState& state);
    bool pushFrame(DetectionFrame frame);
    void endStates(std::exception_ptr error = nullptr);
    void endFrames(std::exception_ptr error = nullptr);
    void reportError(const std::string& message); // as if noticed in the background

    // What happened.
    std::vector<std::string> calls() const; // "connect", "recallPreset 3 2", "drive 0 0", ...
    std::vector<DriveCommand> drives() const;
    int count(const std::string& operation) const; // calls whose first word is `operation`

    // PTZTransport and DetectionSource.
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
    async::Stream<DetectionFrame> frames() override;

private:
    void record(std::string call);
    std::pair<std::optional<std::string>, CameraInfo> connectOutcome();
    CameraInfo currentInfo() const;
    void throwIfScripted(const std::string& operation);

    mutable std::mutex mutex_;
    CameraInfo info_;
    int connectFailures_ = 0;
    bool connectFailsForGood_ = false;
    std::string connectFailure_;
    Duration connectDelay_{};
    Duration shutdownDelay_{};
    std::map<std::string, std::string> failures_;
    std::vector<std::string> calls_;
    std::vector<DriveCommand> drives_;
    async::Continuation<PTZState> states_;
    async::Continuation<DetectionFrame> frames_;
    std::function<void(const std::string&)> errorHandler_;
};

} // namespace velmora::test
