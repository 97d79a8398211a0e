#pragma once

#include "detection/DetectionWorkers.h"

#include <functional>
#include <memory>

namespace velmora {

// One camera's place in the queue of the detection workers that every camera shares.
//
// A camera analyses one picture at a time: it holds at most one worker and one decoded picture,
// however fast it sends and however idle the other workers are (the networks of that picture still
// run side by side, see DetectionWorkers::runAll), so a camera sending huge pictures cannot take
// the memory or the workers the other cameras need. Its picture is taken up only when a worker
// starts on it, so it is the newest one: a newer picture replaces the one waiting, no backlog
// builds up, and the time a picture waits for a worker does not make it stale. Cameras take turns:
// after each picture the camera goes behind the pictures other cameras have waiting.
//
// A camera may have several streams of pictures at once (a reconnection overlapping the old
// stream): each has a waiting picture of its own, and they take turns too.
//
// Every member may be called from any thread.
class DetectionQueue {
public:
    // Analyses one picture. Runs on a worker; it must not throw (see DetectionWorkers::post).
    using Job = std::function<void()>;

    explicit DetectionQueue(DetectionWorkers& workers = DetectionWorkers::shared());
    // As close().
    ~DetectionQueue();
    DetectionQueue(const DetectionQueue&) = delete;
    DetectionQueue& operator=(const DetectionQueue&) = delete;

    // Queues the analysis of a picture of `stream` (any address that names the stream while it
    // lasts) in place of that stream's picture still waiting, which is dropped: destroyed without
    // running, outside any lock of the queue. After close() the job is dropped at once.
    void offer(const void* stream, Job job);

    // Drops the waiting jobs and waits for the one running, unless called from that job itself (or
    // while its captures go): once it returns, no job of this queue runs any more.
    void close();

private:
    struct State; // shared with the turn posted to the workers
    std::shared_ptr<State> state_;
};

} // namespace velmora
