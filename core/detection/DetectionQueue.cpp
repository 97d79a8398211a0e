#include "detection/DetectionQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velmora {

struct DetectionQueue::State {
    explicit State(DetectionWorkers& w) : workers(w) {}

    DetectionWorkers& workers;

    std::mutex mutex; // guards everything below
    // The waiting job of each stream, in turn; a replaced job keeps its stream's place.
    std::deque<std::pair<const void*, Job>> waiting;
    bool turnPosted = false; // a turn is queued on the workers or running
    bool closed = false;
    std::optional<std::thread::id> analyst; // the thread running a job of this queue
    std::condition_variable analysed;

    static void post(const std::shared_ptr<State>& self) {
        self->workers.post([self] { takeTurn(self); });
    }

    // On a worker: runs the first waiting job, then queues the next turn behind every job posted
    // meanwhile, which are other cameras' turns.
    static void takeTurn(const std::shared_ptr<State>& self) {
        Job job;
        {
            std::lock_guard lock(self->mutex);
            if (self->closed || self->waiting.empty()) {
                self->turnPosted = false;
                return;
            }
            job = std::move(self->waiting.front().second);
            self->waiting.pop_front();
            self->analyst = std::this_thread::get_id();
        }
        job();
        // Its captures go while this thread still counts as the analyst: when they hold the
        // queue's last owner, its close() must not wait for this very job.
        job = nullptr;
        bool again;
        {
            std::lock_guard lock(self->mutex);
            self->analyst.reset();
            again = !self->closed && !self->waiting.empty();
            self->turnPosted = again;
        }
        self->analysed.notify_all();
        if (again)
            post(self);
    }
};

DetectionQueue::DetectionQueue(DetectionWorkers& workers) : state_(std::make_shared<State>(workers)) {}

DetectionQueue::~DetectionQueue() {
    close();
}

void DetectionQueue::offer(const void* stream, Job job) {
    Job dropped; // let go outside the lock: its captures may do anything when they go
    bool posting = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            dropped = std::move(job);
        } else {
            auto& waiting = state_->waiting;
            auto same = std::find_if(waiting.begin(), waiting.end(),
                                     [stream](const auto& entry) { return entry.first == stream; });
            if (same != waiting.end())
                dropped = std::exchange(same->second, std::move(job));
            else
                waiting.emplace_back(stream, std::move(job));
            posting = !std::exchange(state_->turnPosted, true);
        }
    }
    if (posting)
        State::post(state_);
}

void DetectionQueue::close() {
    std::deque<std::pair<const void*, Job>> dropped; // let go outside the lock, after it
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->waiting);
    const auto self = std::this_thread::get_id();
    state_->analysed.wait(lock, [&] { return !state_->analyst || *state_->analyst == self; });
}

} // namespace velmora
