#include "detection/DetectionWorkers.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmora {

struct DetectionWorkers::Group {
    explicit Group(std::span<const std::function<void()>> j) : jobs(j) {}

    const std::span<const std::function<void()>> jobs;
    // Under the pool's mutex.
    std::size_t started = 0;
    std::size_t ended = 0;
    std::exception_ptr failure;
    std::condition_variable allEnded;
};

DetectionWorkers& DetectionWorkers::shared() {
    // Never destroyed, only stopped at exit: the runtime's threads may still post pictures while
    // the process ends, whichever shared pool stops first.
    static DetectionWorkers* const workers = new DetectionWorkers(std::thread::hardware_concurrency());
    static const struct StopAtExit {
        ~StopAtExit() { workers->stop(); }
    } stopAtExit;
    return *workers;
}

DetectionWorkers::DetectionWorkers(unsigned threads) {
    threads = std::max(1u, threads);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

DetectionWorkers::~DetectionWorkers() {
    stop();
}

void DetectionWorkers::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        dropped = std::move(posted_);
    }
    workAvailable_.notify_all();
    // Outside the lock: a dropped job's captures may do anything when they go.
    dropped.clear();
    for (auto& thread : threads_)
        thread.join();
}

void DetectionWorkers::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        posted_.push_back(std::move(job));
    }
    workAvailable_.notify_one();
}

std::size_t DetectionWorkers::take(Group& group) {
    const std::size_t index = group.started++;
    if (group.started == group.jobs.size())
        std::erase(groups_, &group);
    return index;
}

void DetectionWorkers::runPart(Group& group, std::size_t index) {
    std::exception_ptr failure;
    try {
        group.jobs[index]();
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (failure && !group.failure)
        group.failure = failure;
    // Notified under the lock: the caller may return, and the group go, as soon as it sees the count.
    if (++group.ended == group.jobs.size())
        group.allEnded.notify_all();
}

void DetectionWorkers::runAll(std::span<const std::function<void()>> jobs) {
    if (jobs.empty())
        return;
    Group group(jobs);
    std::unique_lock lock(mutex_);
    if (jobs.size() > 1) {
        groups_.push_back(&group);
        const std::size_t helpers = std::min<std::size_t>(jobs.size() - 1, threads_.size());
        for (std::size_t i = 0; i < helpers; ++i)
            workAvailable_.notify_one();
    }
    while (group.started < jobs.size()) {
        const std::size_t index = take(group);
        lock.unlock();
        runPart(group, index);
        lock.lock();
    }
    group.allEnded.wait(lock, [&] { return group.ended == jobs.size(); });
    if (group.failure)
        std::rethrow_exception(group.failure);
}

void DetectionWorkers::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [&] { return stopping_ || !groups_.empty() || !posted_.empty(); });
        if (stopping_)
            return;
        if (!groups_.empty()) {
            Group& group = *groups_.front();
            const std::size_t index = take(group);
            lock.unlock();
            runPart(group, index);
            lock.lock();
            continue;
        }
        std::function<void()> job = std::move(posted_.front());
        posted_.pop_front();
        lock.unlock();
        [&]() noexcept { job(); }();
        // Its captures go before the lock is taken again: their destructors may post.
        job = nullptr;
        lock.lock();
    }
}

} // namespace velmora
