#pragma once

#include "async/Stream.h"
#include "async/Task.h"
#include "camera/HTTPClient.h"
#include "camera/PersonDetector.h"
#include "tracking/DetectionFrame.h"

#include <asio.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// Turns one camera's Motion-JPEG parts into analysed frames: decodes each picture and runs the
// person detector on it. All of a camera's decoding and detection runs on one thread of its own,
// started with the first video stream, so a slow detector never occupies the shared runtime's
// threads (where every camera's control requests and streams run) and never runs two pictures
// of one camera at once. While a picture is being analysed, newer parts replace the waiting one:
// the newest picture wins and no backlog builds up.
class XCFrameAnalyzer {
public:
    using DetectorFactory = std::function<std::shared_ptr<PersonDetector>()>;

    explicit XCFrameAnalyzer(DetectorFactory factory);
    // Ends every analysis still running (their frame streams end normally) and joins the thread.
    ~XCFrameAnalyzer();
    XCFrameAnalyzer(const XCFrameAnalyzer&) = delete;
    XCFrameAnalyzer& operator=(const XCFrameAnalyzer&) = delete;

    // Receives the message of a detector that could not be made, once per analyzer.
    void setErrorHandler(std::function<void(const std::string&)> handler);

    // Reads `parts` until they end or `frames` is terminated by its consumer, yielding one frame
    // per decodable picture. A part typed as anything but JPEG ends `frames` with notJPEG, and so
    // does an answer that is not a multipart stream; other stream errors pass through.
    void analyse(async::Stream<HTTPClient::Part> parts, async::Continuation<DetectionFrame> frames);

    struct Shared; // what the analysis tasks share with the analyzer

private:
    struct Thread;
    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::shared_ptr<Thread> thread_; // made with the first analysis
    std::vector<async::TaskHandle> tasks_;
};

} // namespace velmora
