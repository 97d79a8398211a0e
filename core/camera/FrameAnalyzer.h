#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "async/Task.h"
#include "detection/DetectionWorkers.h"
#include "detection/PersonDetector.h"
#include "http/HTTPClient.h"
#include "tracking/DetectionFrame.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// Turns one camera's Motion-JPEG parts into analysed frames: decodes each picture and runs the
// person detector on it. A light coroutine per stream only reads the parts, on the runtime; the
// decoding and detection of every camera run on the detection workers they share, so a slow
// detector never occupies the runtime's threads (where every camera's control requests and streams
// run). The camera's place among the others on those workers is a DetectionQueue: one picture at
// a time, the newest, in turn with the other cameras.
//
// The camera's pictures are decoded into buffers it reuses, and a picture the decoder refuses
// before decoding (too large, or too many progressive scans) is a problem the operator is told of.
class FrameAnalyzer {
public:
    using DetectorFactory = std::function<std::shared_ptr<PersonDetector>()>;

    // `executor` runs the coroutines that read the parts; `workers` decode and detect.
    explicit FrameAnalyzer(DetectorFactory factory,
                           async::Executor executor = async::Runtime::shared().executor(),
                           DetectionWorkers& workers = DetectionWorkers::shared());
    // Ends every analysis still running (their frame streams end normally), drops the picture
    // waiting for a worker and waits for a picture of this camera that a worker is analysing:
    // once it returns, the detector is no longer called.
    ~FrameAnalyzer();
    FrameAnalyzer(const FrameAnalyzer&) = delete;
    FrameAnalyzer& operator=(const FrameAnalyzer&) = delete;

    // Receives the problems that spoil the pictures without ending the video: a detector that
    // could not be made or that fails, pictures refused before decoding, and parts that have not
    // decoded for `pictureTimeout`. Each is told again at most once a second while it lasts, and
    // written to the system log once.
    void setErrorHandler(std::function<void(const std::string&)> handler);

    // Reads `parts` until they end or `frames` is terminated by its consumer, yielding one frame
    // per decodable picture. A part typed as anything but JPEG ends `frames` with notJPEG, and so
    // does an answer that is not a multipart stream; other stream errors pass through.
    void analyse(async::Stream<HTTPClient::Part> parts, async::Continuation<DetectionFrame> frames,
                 double pictureTimeout = 10);

    struct Camera;   // what the camera's analyses and their jobs share
    struct Analysis; // one stream of parts and its frames

private:
    std::shared_ptr<Camera> camera_;
    const async::Executor executor_;
    std::mutex mutex_;
    std::vector<async::TaskHandle> tasks_;
};

} // namespace velmora
