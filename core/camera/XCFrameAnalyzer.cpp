#include "camera/XCFrameAnalyzer.h"

#include "text/Text.h"
#include "camera/JPEGDecoder.h"
#include "camera/XCError.h"

#include <cstdint>
#include <exception>
#include <span>

namespace velmora {

struct XCFrameAnalyzer::Shared {
    explicit Shared(DetectorFactory f) : factory(std::move(f)) {}

    const DetectorFactory factory;
    // Touched only on the analysis thread.
    bool attempted = false;
    std::shared_ptr<PersonDetector> detector;
    std::optional<std::string> failure;

    std::mutex mutex; // guards the two below
    std::function<void(const std::string&)> handler;
    bool reported = false;

    // The detector, made on first use. A detector that cannot be made is told to the operator
    // once, as soon as someone listens; the video goes on without detections.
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
            reportFailure();
        return detector.get();
    }

    void reportFailure() {
        std::function<void(const std::string&)> call;
        {
            std::lock_guard lock(mutex);
            if (reported || !handler)
                return;
            reported = true;
            call = handler;
        }
        call(*failure);
    }
};

struct XCFrameAnalyzer::Thread {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::thread thread;
};

namespace {

asio::awaitable<void> runAnalysis(std::shared_ptr<XCFrameAnalyzer::Shared> shared,
                                  async::Stream<HTTPClient::Part> parts,
                                  async::Continuation<DetectionFrame> frames) {
    JPEGDecoder decoder;
    std::exception_ptr failure;
    try {
        for (;;) {
            auto next = parts.next();
            std::optional<HTTPClient::Part> part = co_await std::move(next);
            if (!part)
                break;
            if (part->contentType && text::asciiLowercased(*part->contentType).find("jpeg") == std::string::npos) {
                failure = std::make_exception_ptr(XCError::notJPEG(*part->contentType));
                break;
            }
            ImageRef image;
            try {
                image = decoder.decode(
                    std::span(reinterpret_cast<const std::uint8_t*>(part->body.data()), part->body.size()));
            } catch (const std::exception&) {
                // A corrupt or truncated picture is skipped; the next one may be fine.
                continue;
            }
            // Nobody waits for this frame any more: spare the detector.
            if (frames.isTerminated())
                break;
            std::vector<Detection> detections;
            if (PersonDetector* detector = shared->use()) {
                try {
                    detections = detector->detect(*image);
                } catch (const std::exception&) {
                    // The frame still shows; it just has nobody in it.
                    detections.clear();
                }
            }
            frames.yield(DetectionFrame{std::move(image), std::move(detections), part->receivedAt});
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
    frames.finish(failure);
}

} // namespace

XCFrameAnalyzer::XCFrameAnalyzer(DetectorFactory factory)
    : shared_(std::make_shared<Shared>(std::move(factory))) {}

XCFrameAnalyzer::~XCFrameAnalyzer() {
    std::shared_ptr<Thread> thread;
    std::vector<async::TaskHandle> tasks;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        tasks = std::move(tasks_);
    }
    for (auto& task : tasks)
        task.cancel();
    if (!thread)
        return;
    // The context runs out of work once every cancelled task has ended.
    thread->work.reset();
    if (thread->thread.get_id() == std::this_thread::get_id())
        thread->thread.detach();
    else
        thread->thread.join();
}

void XCFrameAnalyzer::setErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

void XCFrameAnalyzer::analyse(async::Stream<HTTPClient::Part> parts,
                              async::Continuation<DetectionFrame> frames) {
    std::lock_guard lock(mutex_);
    if (!thread_) {
        thread_ = std::make_shared<Thread>();
        thread_->thread = std::thread([thread = thread_] { thread->context.run(); });
    }
    std::erase_if(tasks_, [](const async::TaskHandle& task) { return task.isFinished(); });
    auto task = async::TaskHandle::spawn(thread_->context.get_executor(),
                                         [shared = shared_, parts = std::move(parts), frames]() mutable {
                                             return runAnalysis(shared, std::move(parts), frames);
                                         });
    frames.onTermination([task](async::Termination) { task.cancel(); });
    tasks_.push_back(task);
}

} // namespace velmora
