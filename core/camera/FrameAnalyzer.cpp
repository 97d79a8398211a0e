#include "camera/FrameAnalyzer.h"

#include "camera/JPEGDecoder.h"
#include "http/XCError.h"
#include "text/Text.h"
#include "tracking/HostTime.h"

#include <atomic>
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

struct FrameAnalyzer::Analysis {
    Analysis(async::Continuation<DetectionFrame> f, DetectionWorkers& w, double timeout)
        : frames(std::move(f)), workers(w), pictureTimeout(timeout), lastPicture(hostTime()) {
        workers.join();
    }
    ~Analysis() { workers.leave(); }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    const async::Continuation<DetectionFrame> frames;
    DetectionWorkers& workers;
    const double pictureTimeout;
    // hostTime() of the newest picture decoded (or of the start); pictures in flight decode side by side.
    std::atomic<double> lastPicture;

    void pictureDecoded(double at) {
        double seen = lastPicture.load();
        while (seen < at && !lastPicture.compare_exchange_weak(seen, at)) {
        }
    }

    // Under Shared::mutex.
    std::optional<HTTPClient::Part> waiting; // the newest picture not yet taken up
    bool inReady = false;                    // in Shared::ready
    int active = 0;                          // its pictures being analysed
    std::uint64_t taken = 0;                 // pictures taken up so far
    bool ended = false;                      // the parts have ended; `failure` says how
    std::exception_ptr failure;

    // Frames go out in picture order: one whose picture is older than a frame already delivered
    // is stale and dropped.
    std::mutex deliveryMutex;
    std::uint64_t delivered = 0; // under deliveryMutex

    bool idle() const { return !inReady && active == 0; }
};

// The camera's detector and the queue of its analyses that wait for a worker. Each job analyses
// one picture; a camera has one job at a time while the workers are busy, so that it never holds
// back another camera's picture, and puts more of its pictures in flight while workers are idle,
// so that one camera alone uses the machine. Each job, when more pictures wait, posts the next one
// behind the other cameras' jobs.
struct FrameAnalyzer::Shared {
    Shared(DetectorFactory f, DetectionWorkers& w) : factory(std::move(f)), workers(w) {}

    const DetectorFactory factory;
    DetectionWorkers& workers;

    std::mutex detectorMutex; // guards the three below, while the detector is made
    bool attempted = false;
    std::shared_ptr<PersonDetector> detector;
    std::optional<std::string> failure;

    std::mutex handlerMutex; // guards the two below
    std::function<void(const std::string&)> handler;
    std::map<std::string, double> reportedAt; // hostTime() of each message's last report

    std::mutex mutex;                            // guards the analyses' waiting state and everything below
    std::deque<std::shared_ptr<Analysis>> ready; // analyses with a waiting picture, in turn
    unsigned jobs = 0;                           // jobs posted or running
    std::multiset<std::thread::id> analysts;     // the threads analysing a picture
    bool closed = false;                         // the analyzer is gone
    std::condition_variable analysed;

    // The detector, made on first use. A detector that cannot be made is a problem the operator
    // sees for as long as it lasts (see report()); the video goes on without detections.
    // `problem` receives why there is none when it could not be made.
    PersonDetector* use(std::optional<std::string>& problem) {
        PersonDetector* made = nullptr;
        bool failed = false;
        {
            std::lock_guard lock(detectorMutex);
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
            made = detector.get();
            failed = failure.has_value();
        }
        // Written once, before `failed` was seen under detectorMutex: read without it.
        if (failed) {
            problem = *failure;
            report(*failure);
        }
        return made;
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

    // Under `mutex`: whether another job should be posted. The first job of the camera always;
    // more only onto idle workers, up to the camera's share of the workers.
    bool wantsJob() {
        if (closed || ready.empty())
            return false;
        if (jobs == 0)
            return true;
        return jobs < workers.fairShare() && workers.idleWorkers() > 0;
    }

    static void post(const std::shared_ptr<Shared>& self) {
        self->workers.post([self] { analyseNext(self); });
    }

    // A new picture of `analysis`: it replaces the one waiting, if any.
    static void offer(const std::shared_ptr<Shared>& self, const std::shared_ptr<Analysis>& analysis,
                      HTTPClient::Part part) {
        bool posting = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed)
                return;
            analysis->waiting = std::move(part);
            if (!analysis->inReady) {
                analysis->inReady = true;
                self->ready.push_back(analysis);
            }
            if ((posting = self->wantsJob()))
                ++self->jobs;
        }
        if (posting)
            post(self);
    }

    // The parts of `analysis` have ended: its frames end after the last picture taken up.
    void end(Analysis& analysis, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            analysis.ended = true;
            if (!analysis.idle()) {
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
        std::uint64_t number = 0;
        bool posting = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed || self->ready.empty()) {
                --self->jobs;
                return;
            }
            analysis = std::move(self->ready.front());
            self->ready.pop_front();
            part = std::move(*analysis->waiting);
            analysis->waiting.reset();
            analysis->inReady = false;
            ++analysis->active;
            number = ++analysis->taken;
            self->analysts.insert(std::this_thread::get_id());
        }
        if (auto frame = self->analyse(*analysis, part)) {
            std::lock_guard delivery(analysis->deliveryMutex);
            if (number > analysis->delivered) {
                analysis->delivered = number;
                analysis->frames.yield(std::move(*frame));
            }
        }
        bool finish = false;
        std::exception_ptr failure;
        {
            std::lock_guard lock(self->mutex);
            self->analysts.erase(self->analysts.find(std::this_thread::get_id()));
            --analysis->active;
            if (analysis->waiting && !analysis->inReady && !self->closed) {
                analysis->inReady = true;
                self->ready.push_back(analysis);
            }
            if (analysis->ended && analysis->idle()) {
                finish = true;
                failure = std::move(analysis->failure);
            }
            --self->jobs;
            if ((posting = self->wantsJob()))
                ++self->jobs;
        }
        self->analysed.notify_all();
        if (finish)
            analysis->frames.finish(std::move(failure));
        if (posting)
            post(self);
    }

    std::optional<DetectionFrame> analyse(Analysis& analysis, const HTTPClient::Part& part) {
        // Nobody waits for this frame any more: spare the decoder and the detector.
        if (analysis.frames.isTerminated())
            return std::nullopt;
        // One decoder per worker: a camera's pictures in flight are decoded side by side.
        thread_local JPEGDecoder decoder;
        ImageRef image;
        try {
            image = decoder.decode(
                std::span(reinterpret_cast<const std::uint8_t*>(part.body.data()), part.body.size()));
        } catch (const std::exception&) {
            // A corrupt or truncated picture is skipped; the next one may be fine. Parts that
            // never decode are a camera without pictures, though its stream goes on.
            if (part.receivedAt - analysis.lastPicture.load() > analysis.pictureTimeout)
                report(XCError::noPictures().errorDescription());
            return std::nullopt;
        }
        analysis.pictureDecoded(part.receivedAt);
        std::vector<Detection> detections;
        std::optional<std::string> problem;
        if (PersonDetector* detector = use(problem)) {
            try {
                detections = detector->detect(*image);
            } catch (const std::exception& e) {
                // The frame still shows, but nobody can be found in it: a fault to show, not an
                // empty stage.
                detections.clear();
                problem = e.what();
                report(e.what());
            }
        }
        return DetectionFrame{std::move(image), std::move(detections), part.receivedAt, std::move(problem)};
    }

    // Drops the waiting pictures and waits for those being analysed (except on the caller's own
    // thread). The dropped analyses' streams end when their readers stop.
    void close() {
        std::deque<std::shared_ptr<Analysis>> dropped; // let go outside the lock
        std::unique_lock lock(mutex);
        closed = true;
        for (auto& analysis : ready)
            analysis->inReady = false;
        dropped = std::move(ready);
        analysed.wait(lock, [&] { return analysts.size() == analysts.count(std::this_thread::get_id()); });
    }
};

namespace {

asio::awaitable<void> runAnalysis(std::shared_ptr<FrameAnalyzer::Shared> shared,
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
            FrameAnalyzer::Shared::offer(shared, analysis, std::move(*part));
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

FrameAnalyzer::FrameAnalyzer(DetectorFactory factory, async::Executor executor, DetectionWorkers& workers)
    : shared_(std::make_shared<Shared>(std::move(factory), workers)), executor_(std::move(executor)) {}

FrameAnalyzer::~FrameAnalyzer() {
    std::vector<async::TaskHandle> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = std::move(tasks_);
    }
    for (auto& task : tasks)
        task.cancel();
    shared_->close();
    // Jobs still queued keep the shared state alive and let go of it on a worker, perhaps after the
    // runtime is gone: the handler (which may hold the listener's executor) goes here, on the
    // owner's thread.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(shared_->handlerMutex);
        handler.swap(shared_->handler);
    }
}

void FrameAnalyzer::setErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(shared_->handlerMutex);
    shared_->handler = std::move(handler);
}

void FrameAnalyzer::analyse(async::Stream<HTTPClient::Part> parts, async::Continuation<DetectionFrame> frames,
                            double pictureTimeout) {
    auto analysis = std::make_shared<Analysis>(frames, shared_->workers, pictureTimeout);
    auto task =
        async::TaskHandle::spawn(executor_, [shared = shared_, analysis, parts = std::move(parts)]() mutable {
            return runAnalysis(shared, analysis, std::move(parts));
        });
    frames.onTermination([task](async::Termination) { task.cancel(); });
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const async::TaskHandle& task) { return task.isFinished(); });
    tasks_.push_back(task);
}

} // namespace velmora
