#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmora {

// The threads that decode and detect for every camera: one fixed set, sized to the cores, so that
// cameras share the machine instead of fighting over it with a thread (and hidden pools) each.
//
// Two kinds of work. A camera posts whole jobs (analyse one picture); they run in the order
// posted. A job may split itself into parts with runAll (the networks of one frame side by side);
// free workers take those parts before any posted job, so a frame that has started finishes
// before another camera's next frame begins.
class DetectionWorkers {
public:
    // Process-wide, made on first use, one worker per core. At exit its workers stop as the
    // destructor says, but the pool stays: jobs posted after that are dropped.
    static DetectionWorkers& shared();

    explicit DetectionWorkers(unsigned threads); // at least one worker, whatever is asked
    // Waits for the jobs and parts that are running and joins the workers. Posted jobs that have
    // not started are dropped (destroyed without running): at the end of the program nobody
    // waits for another picture. Never call it from one of the pool's own jobs.
    ~DetectionWorkers();
    DetectionWorkers(const DetectionWorkers&) = delete;
    DetectionWorkers& operator=(const DetectionWorkers&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

    // Queues one job of a camera (e.g. analysing one picture; DetectionQueue takes a camera's
    // turns). Runs on a worker. A job must not throw: an exception that escapes it ends the
    // program, as it would on a thread of its own.
    void post(std::function<void()> job);

    // Runs every job, side by side where workers are free, and returns when all have ended;
    // rethrows the first exception after all ended. The calling thread runs the jobs of this call
    // that no worker has started, so it works from a worker, from outside the pool and with every
    // worker busy. Once all of them have started, it waits for their end and does nothing else:
    // taking up other work would hold its own frame back behind another camera's.
    void runAll(std::span<const std::function<void()>> jobs);

private:
    struct Group; // the jobs of one runAll call

    void work();
    // What the destructor does: stops and joins the workers; later posts are dropped.
    void stop();
    // Takes the next unstarted job of `group`; under mutex_.
    std::size_t take(Group& group);
    // Runs one job of `group` and counts its end.
    void runPart(Group& group, std::size_t index);

    std::mutex mutex_; // guards everything below
    std::condition_variable workAvailable_;
    std::deque<Group*> groups_; // runAll calls with unstarted jobs, oldest first
    std::deque<std::function<void()>> posted_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace velmora
