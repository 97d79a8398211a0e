#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// What the jobs of the detection workers' tests note: a name and the thread it was noted on.
struct Entry {
    std::string name;
    std::thread::id thread;
};
using Log = std::vector<Entry>;

inline std::size_t count(const Log& log, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.name == name; }));
}

// Position of the first entry named `name`, or the log's length.
inline std::size_t position(const Log& log, const std::string& name) {
    return static_cast<std::size_t>(
        std::find_if(log.begin(), log.end(), [&](const Entry& e) { return e.name == name; }) - log.begin());
}

// What the jobs of a test tell each other and the test: a log of names with the thread each was
// noted on, and a wait for a condition on it. A wait gives up after a long time, so that a fault
// shows as a failure rather than a hung program. Made before the pool, so that it outlives the
// jobs that use it.
class Board {
public:
    void note(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back({name, std::this_thread::get_id()});
        }
        changed_.notify_all();
    }

    bool waitFor(const std::function<bool(const Log&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return condition(log_); });
    }
    bool waitFor(const std::string& name, std::size_t times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitFor([&](const Log& log) { return count(log, name) >= times; }, timeout);
    }

    Log log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Log log_;
};

inline std::vector<std::thread::id> threadsOf(const Log& log, const std::string& name) {
    std::vector<std::thread::id> threads;
    for (const Entry& e : log)
        if (e.name == name)
            threads.push_back(e.thread);
    return threads;
}

} // namespace velmora::test
