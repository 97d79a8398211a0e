#include "camera/XCFrameAnalyzer.h"

#include "text/Text.h"
#include "camera/JPEGDecoder.h"
#include "camera/XCError.h"
#include "tracking/HostTime.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <syslog.h>
#include <thread>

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

struct XCFrameAnalyzer::Analysis {
    Analysis(async::Continuation<DetectionFrame> f, double timeout)
        : frames(std::move(f)), pictureTimeout(timeout), lastPicture(hostTime()) {}

    const async::Continuation<DetectionFrame> frames;
    JPEGDecoder decoder; // used by one worker job at a time
    const double pictureTimeout;
    double lastPicture; // hostTime() of the last picture decoded (or of the start), by one job at a time

    // Under Shared::mutex.
    std::optional<HTTPClient::Part> waiting; // the newest picture not yet taken up
    bool queued = false;                     // in Shared::ready or being analysed
    bool ended = false;                      // the parts have ended; `failure` says how
    std::exception_ptr failure;
};

// The camera's detector and the queue of its analyses that wait for a worker. The analyzer posts
// one job at a time to the workers, so that one camera never takes two workers with whole pictures
// and never runs its detector twice at once; each job analyses one picture and, when more wait,
// posts the next one behind the other cameras' jobs.
struct XCFrameAnalyzer::Shared {
    Shared(DetectorFactory f, DetectionWorkers& w) : factory(std::move(f)), workers(w) {}

    const DetectorFactory factory;
    DetectionWorkers& workers;
    // Touched only by the analyzer's job, which runs once at a time.
    bool attempted = false;
    std::shared_ptr<PersonDetector> detector;
    std::optional<std::string> failure;

    std::mutex handlerMutex; // guards the two below
    std::function<void(const std::string&)> handler;
    std::map<std::string, double> reportedAt; // hostTime() of each message's last report

    std::mutex mutex; // guards the analyses' waiting state and everything below
    std::deque<std::shared_ptr<Analysis>> ready; // analyses with a waiting picture, in turn
    bool scheduled = false;                      // a job is posted or running
    bool analysing = false;                      // a job is analysing a picture on `analyst`
    std::thread::id analyst;
    bool closed = false; // the analyzer is gone
    std::condition_variable analysed;

    // The detector, made on first use. A detector that cannot be made is a problem the operator
    // sees for as long as it lasts (see report()); the video goes on without detections.
    PersonDetector* use() {
        if (!attempted) {
            attempted = true;
            try {
                detector = factory ? factory() : nullptr;
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "The person detector could not be started.";
            }
        }
        if (failure)
            report(*failure);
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

    // A new picture of `analysis`: it replaces the one waiting, if any.
    static void offer(const std::shared_ptr<Shared>& self, const std::shared_ptr<Analysis>& analysis,
                      HTTPClient::Part part) {
        bool post = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed)
                return;
            analysis->waiting = std::move(part);
            if (!analysis->queued) {
                analysis->queued = true;
                self->ready.push_back(analysis);
                post = !std::exchange(self->scheduled, true);
            }
        }
        if (post)
            self->workers.post([self] { analyseNext(self); });
    }

    // The parts of `analysis` have ended: its frames end after the last picture taken up.
    void end(Analysis& analysis, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            analysis.ended = true;
            if (analysis.queued) {
                analysis.failure = std::move(error);
                return;
            }
        }
        // Handed over as its only reference: the reader frees it (see Continuation::finish).
        analysis.frames.finish(std::move(error));
    }

    // On a worker: analyses the waiting picture of the first analysis in turn.
    static void analyseNext(const std::shared_ptr<Shared>& self) {
        std::shared_ptr<Analysis> analysis;
        HTTPClient::Part part;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed || self->ready.empty()) {
                self->scheduled = false;
                return;
            }
            analysis = std::move(self->ready.front());
            self->ready.pop_front();
            part = std::move(*analysis->waiting);
            analysis->waiting.reset();
            self->analysing = true;
            self->analyst = std::this_thread::get_id();
        }
        if (auto frame = self->analyse(*analysis, part))
            analysis->frames.yield(std::move(*frame));
        bool finish = false, post = false;
        std::exception_ptr failure;
        {
            std::lock_guard lock(self->mutex);
            self->analysing = false;
            if (analysis->waiting && !self->closed) {
                self->ready.push_back(analysis);
            } else {
                analysis->queued = false;
                finish = analysis->ended;
                failure = std::move(analysis->failure);
            }
            post = self->scheduled = !self->closed && !self->ready.empty();
        }
        self->analysed.notify_all();
        if (finish)
            analysis->frames.finish(std::move(failure));
        if (post)
            self->workers.post([self] { analyseNext(self); });
    }

    std::optional<DetectionFrame> analyse(Analysis& analysis, const HTTPClient::Part& part) {
        // Nobody waits for this frame any more: spare the decoder and the detector.
        if (analysis.frames.isTerminated())
            return std::nullopt;
        ImageRef image;
        try {
            image = analysis.decoder.decode(
                std::span(reinterpret_cast<const std::uint8_t*>(part.body.data()), part.body.size()));
        } catch (const std::exception&) {
            // A corrupt or truncated picture is skipped; the next one may be fine. Parts that
            // never decode are a camera without pictures, though its stream goes on.
            if (part.receivedAt - analysis.lastPicture > analysis.pictureTimeout)
                report(XCError::noPictures().errorDescription());
            return std::nullopt;
        }
        analysis.lastPicture = part.receivedAt;
        std::vector<Detection> detections;
        if (PersonDetector* detector = use()) {
            try {
                detections = detector->detect(*image);
            } catch (const std::exception& e) {
                // The frame still shows, but nobody can be found in it: a fault to show, not an
                // empty stage.
                detections.clear();
                report(e.what());
            }
        }
        return DetectionFrame{std::move(image), std::move(detections), part.receivedAt};
    }

    // Drops the waiting pictures and waits for the one being analysed (unless that is the caller).
    // The dropped analyses' streams end when their readers stop.
    void close() {
        std::deque<std::shared_ptr<Analysis>> dropped; // let go outside the lock
        std::unique_lock lock(mutex);
        closed = true;
        for (auto& analysis : ready)
            analysis->queued = false;
        dropped = std::move(ready);
        analysed.wait(lock, [&] { return !analysing || analyst == std::this_thread::get_id(); });
    }
};

namespace {

asio::awaitable<void> runAnalysis(std::shared_ptr<XCFrameAnalyzer::Shared> shared,
                                  std::shared_ptr<XCFrameAnalyzer::Analysis> analysis,
                                  async::Stream<HTTPClient::Part> parts) {
    std::exception_ptr failure;
    try {
        for (;;) {
            auto next = parts.next();
            std::optional<HTTPClient::Part> part = co_await std::move(next);
            if (!part || analysis->frames.isTerminated())
                break;
            if (part->contentType && text::asciiLowercased(*part->contentType).find("jpeg") == std::string::npos) {
                failure = std::make_exception_ptr(XCError::notJPEG(*part->contentType));
                break;
            }
            XCFrameAnalyzer::Shared::offer(shared, analysis, std::move(*part));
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
    shared->end(*analysis, failure);
}

} // namespace

XCFrameAnalyzer::XCFrameAnalyzer(DetectorFactory factory, async::Executor executor, DetectionWorkers& workers)
    : shared_(std::make_shared<Shared>(std::move(factory), workers)), executor_(std::move(executor)) {}

XCFrameAnalyzer::~XCFrameAnalyzer() {
    std::vector<async::TaskHandle> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = std::move(tasks_);
    }
    for (auto& task : tasks)
        task.cancel();
    shared_->close();
}

void XCFrameAnalyzer::setErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(shared_->handlerMutex);
    shared_->handler = std::move(handler);
}

void XCFrameAnalyzer::analyse(async::Stream<HTTPClient::Part> parts,
                              async::Continuation<DetectionFrame> frames, double pictureTimeout) {
    auto analysis = std::make_shared<Analysis>(frames, pictureTimeout);
    auto task = async::TaskHandle::spawn(
        executor_, [shared = shared_, analysis, parts = std::move(parts)]() mutable {
            return runAnalysis(shared, analysis, std::move(parts));
        });
    frames.onTermination([task](async::Termination) { task.cancel(); });
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const async::TaskHandle& task) { return task.isFinished(); });
    tasks_.push_back(task);
}

} // namespace velmora
