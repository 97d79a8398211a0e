#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "detection/PersonDetector.h"
#include "http/HTTPClient.h"
#include "http/URL.h"
#include "tracking/CameraInfo.h"
#include "tracking/DriveCommand.h"
#include "transport/DetectionSource.h"
#include "transport/PTZTransport.h"

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class FrameAnalyzer;

// The link to one network camera over its HTTP control protocol: camera information, the pose
// stream, the control requests and the Motion-JPEG video with the people found in it. One object
// serves a camera session as transport and as detection source.
//
// Control requests go out through one worker task, one request at a time and at least
// `commandInterval` apart; velocity calls only store the newest wish, and commands that must not
// be disturbed by movement (preset recall and cancel, the final stop) first bring the head to rest.
// Every operation may be called from any thread.
class XCClient final : public PTZTransport,
                       public DetectionSource,
                       public std::enable_shared_from_this<XCClient> {
public:
    // Makes the person detector, once, on a detection worker when the first picture
    // arrives. When it throws (the model files are missing, say), the video still runs without
    // detections and the exception's message goes to the error handler once. Which detector is the
    // caller's choice (the application's transport factory, a test, a benchmark).
    using DetectorFactory = std::function<std::shared_ptr<PersonDetector>()>;

    static constexpr std::chrono::milliseconds commandInterval{34};
    // The largest part of the status stream read: a camera's pose takes a hundred bytes or so, and
    // a larger part ends the stream as a camera error.
    static constexpr std::size_t maxStatusPartBytes = 64 * 1024;

    // `host`: an address or name, with or without scheme and port ("10.0.0.5",
    // "https://cam.local:8443"). An address that cannot be read gives a client whose every
    // request fails, never a failed construction.
    static std::shared_ptr<XCClient> create(std::string host, std::string username, std::string password,
                                            int videoStream, DetectorFactory detector, TLSTrust trust = {},
                                            async::Executor executor = async::Runtime::shared().executor());
    ~XCClient() override;
    XCClient(const XCClient&) = delete;
    XCClient& operator=(const XCClient&) = delete;

    // The protocol root every request goes under, ending in the segment "-wvhttp-01-".
    const URL& baseURL() const { return baseURL_; }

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

    // Longest time the video may go without a complete part before it ends as a failure, and
    // without a decodable picture before the operator is told: 10 seconds unless set. Applies to
    // the video streams opened from then on.
    void setVideoTimeout(double seconds);

private:
    XCClient(std::string host, std::string username, std::string password, int videoStream,
             DetectorFactory detector, TLSTrust trust, async::Executor executor);

    struct Completion;
    struct QueuedCommand {
        std::vector<URLQueryItem> items;
        bool haltsDrive = false;
        std::optional<std::string> replaces;
        std::shared_ptr<Completion> completion;
    };
    struct Job {
        enum class Kind { command, drive } kind;
        std::vector<URLQueryItem> items;
        std::shared_ptr<Completion> completion; // commands only
    };

    URL makeURL(const std::string& endpoint, const std::vector<URLQueryItem>& items) const;
    asio::awaitable<void> send(std::vector<URLQueryItem> items, bool haltsDrive,
                               std::optional<std::string> replaces);
    // Under lock_: marks the worker running and says whether it has to be started.
    bool claimWorker();
    void startWorker();
    // Under lock_.
    std::optional<Job> nextJob(const std::vector<URLQueryItem>& stopQuery);
    static asio::awaitable<void> runWorker(std::shared_ptr<XCClient> self);
    // Parameters by value: the coroutine starts after the call has returned.
    asio::awaitable<void> perform(std::vector<URLQueryItem> items, std::string kind);

    const URL baseURL_;
    const HTTPClient http_;
    const int videoStream_;
    const async::Executor executor_;
    const std::unique_ptr<FrameAnalyzer> analyzer_;

    std::mutex lock_; // guards everything below
    CameraInfo info_;
    DriveCommand desired_;
    std::optional<std::vector<URLQueryItem>> lastSentDrive_;
    std::deque<QueuedCommand> commands_;
    bool driveSuspended_ = false;
    bool workerRunning_ = false;
    std::function<void(const std::string&)> errorHandler_;
    std::map<std::string, double> counters_;
    double videoTimeout_ = 10;
};

} // namespace velmora
