#include "camera/FrameAnalyzer.h"

#include "camera/JPEGDecoder.h"
#include "detection/DetectionQueue.h"
#include "http/XCError.h"
#include "text/Text.h"
#include "tracking/HostTime.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <syslog.h>

namespace velmora {

namespace {

// The system log holds each problem once, however often and for however many cameras it occurs.
void logOnce(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(message).second)
            return;
        static const bool opened = (::openlog("Velmora", LOG_PID, LOG_USER), true);
        (void)opened;
    }
    ::syslog(LOG_ERR, "%s", message.c_str());
}

} // namespace

// One stream of parts and its frames. The reader of the parts and the job of its waiting picture
// hold it; when the last of them lets go, the frames end, with the failure the parts ended with.
// So the frames end after the last picture taken up, or when the camera's queue drops it.
struct FrameAnalyzer::Analysis {
    Analysis(async::Continuation<DetectionFrame> f, double timeout)
        : frames(std::move(f)), pictureTimeout(timeout), lastPicture(hostTime()) {}
    // Handed over as its only reference: the reader frees it (see Continuation::finish).
    ~Analysis() { frames.finish(std::move(failure)); }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    const async::Continuation<DetectionFrame> frames;
    const double pictureTimeout;
    // hostTime() of the newest picture decoded (or of the start); touched by the camera's jobs,
    // which run one at a time.
    double lastPicture;
    // How the parts ended; set by their reader before it lets go.
    std::exception_ptr failure;
};

// What the camera's analyses and the jobs on the workers share: its place among the cameras, the
// decoder and the detector (used by one job at a time), and where its problems are told.
struct FrameAnalyzer::Camera {
    Camera(DetectorFactory f, DetectionWorkers& workers) : factory(std::move(f)), queue(workers) {}

    const DetectorFactory factory;
    DetectionQueue queue;

    // Touched by the jobs only.
    JPEGDecoder decoder;
    bool attempted = false;
    std::shared_ptr<PersonDetector> detector;
    std::optional<std::string> detectorFailure;

    std::mutex handlerMutex; // guards the two below
    std::function<void(const std::string&)> handler;
    std::map<std::string, double> reportedAt; // hostTime() of each message's last report

    // The detector, made on first use. A detector that cannot be made is a problem the operator
    // sees for as long as it lasts (see report()); the video goes on without detections.
    // `problem` receives why there is none when it could not be made.
    PersonDetector* use(std::optional<std::string>& problem) {
        if (!attempted) {
            attempted = true;
            try {
                detector = factory ? factory() : nullptr;
            } catch (const std::exception& e) {
                detectorFailure = e.what();
            } catch (...) {
                detectorFailure = "The person detector could not be started.";
            }
        }
        if (detectorFailure) {
            problem = detectorFailure;
            report(*detectorFailure);
        }
        return detector.get();
    }

    // A problem with the pictures, told on every frame it spoils: the listener (the session)
    // shows it for a few seconds after each report, so it is repeated at most once a second for as
    // long as it lasts, and goes from the screen soon after it ends. The system log gets each
    // message once.
    void report(const std::string& message) {
        logOnce(message);
        std::function<void(const std::string&)> call;
        {
            std::lock_guard lock(handlerMutex);
            if (!handler)
                return;
            const double now = hostTime();
            auto [last, first] = reportedAt.try_emplace(message, now);
            if (!first && now - last->second < 1)
                return;
            last->second = now;
            call = handler;
        }
        call(message);
    }

    // On a worker: decodes the picture, finds the people in it and hands the frame on.
    void analyse(Analysis& analysis, const HTTPClient::Part& part) {
        // Nobody waits for this frame any more: spare the decoder and the detector.
        if (analysis.frames.isTerminated())
            return;
        ImageRef image;
        try {
            image = decoder.decode(
                std::span(reinterpret_cast<const std::uint8_t*>(part.body.data()), part.body.size()));
        } catch (const JPEGRefusedError& refused) {
            // Every picture of such a camera is refused: a fault to show, not an empty stage.
            report(refused.what());
            return;
        } catch (const std::exception&) {
            // A corrupt or truncated picture is skipped; the next one may be fine. Parts that
            // never decode are a camera without pictures, though its stream goes on.
            if (part.receivedAt - analysis.lastPicture > analysis.pictureTimeout)
                report(XCError::noPictures().errorDescription());
            return;
        }
        analysis.lastPicture = part.receivedAt;
        std::vector<Detection> detections;
        std::optional<std::string> problem;
        if (PersonDetector* found = use(problem)) {
            try {
                detections = found->detect(*image);
            } catch (const std::exception& e) {
                // The frame still shows, but nobody can be found in it: a fault to show, not an
                // empty stage.
                detections.clear();
                problem = e.what();
                report(e.what());
            }
        }
        analysis.frames.yield(
            DetectionFrame{std::move(image), std::move(detections), part.receivedAt, std::move(problem)});
    }
};

namespace {

asio::awaitable<void> runAnalysis(std::shared_ptr<FrameAnalyzer::Camera> camera,
                                  std::shared_ptr<FrameAnalyzer::Analysis> analysis,
                                  async::Stream<HTTPClient::Part> parts) {
    std::exception_ptr failure;
    try {
        for (;;) {
            auto next = parts.next();
            std::optional<HTTPClient::Part> part = co_await std::move(next);
            if (!part || analysis->frames.isTerminated())
                break;
            if (part->contentType &&
                text::asciiLowercased(*part->contentType).find("jpeg") == std::string::npos) {
                failure = std::make_exception_ptr(XCError::notJPEG(*part->contentType));
                break;
            }
            camera->queue.offer(analysis.get(), [camera, analysis, picture = std::move(*part)] {
                camera->analyse(*analysis, picture);
            });
        }
    } catch (const XCError& error) {
        // The camera answered, but not with a stream of pictures: the operator is told about the
        // video format, which is what has to change.
        failure = error.kind() == XCError::Kind::notMultipart
                      ? std::make_exception_ptr(XCError::notJPEG(error.text()))
                      : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The frames end once the picture still waiting, if any, has been analysed.
    analysis->failure = std::move(failure);
}

} // namespace

FrameAnalyzer::FrameAnalyzer(DetectorFactory factory, async::Executor executor, DetectionWorkers& workers)
    : camera_(std::make_shared<Camera>(std::move(factory), workers)), executor_(std::move(executor)) {}

FrameAnalyzer::~FrameAnalyzer() {
    std::vector<async::TaskHandle> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = std::move(tasks_);
    }
    for (auto& task : tasks)
        task.cancel();
    camera_->queue.close();
    // Readers still ending keep the camera alive and let go of it on the runtime, perhaps after
    // its owner is gone: the handler (which may hold the listener's executor) goes here, on the
    // owner's thread.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(camera_->handlerMutex);
        handler.swap(camera_->handler);
    }
}

void FrameAnalyzer::setErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(camera_->handlerMutex);
    camera_->handler = std::move(handler);
}

void FrameAnalyzer::analyse(async::Stream<HTTPClient::Part> parts, async::Continuation<DetectionFrame> frames,
                            double pictureTimeout) {
    auto analysis = std::make_shared<Analysis>(frames, pictureTimeout);
    auto task =
        async::TaskHandle::spawn(executor_, [camera = camera_, analysis, parts = std::move(parts)]() mutable {
            return runAnalysis(camera, analysis, std::move(parts));
        });
    frames.onTermination([task](async::Termination) { task.cancel(); });
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const async::TaskHandle& task) { return task.isFinished(); });
    tasks_.push_back(task);
}

} // namespace velmora
