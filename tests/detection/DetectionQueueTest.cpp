#include "detection/DetectionQueue.h"
#include "detection/JobBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Notes `name` when it goes, run or not: tells a dropped job from one that ran.
struct Goes {
    Goes(Board& b, std::string n) : board(b), name(std::move(n)) {}
    ~Goes() { board.note(name + " went"); }
    Goes(const Goes&) = delete;
    Goes& operator=(const Goes&) = delete;
    Board& board;
    const std::string name;
};

// A job that notes `name`, then waits for `until` if given; its captures note when they go.
DetectionQueue::Job job(Board& board, const std::string& name, const std::string& until = "") {
    return [&board, name, until, goes = std::make_shared<Goes>(board, name)] {
        board.note(name);
        if (!until.empty())
            board.waitFor(until);
    };
}

// Two streams of pictures; their addresses name them.
const char streamA = 'a', streamB = 'b';

// The last owner of a queue, let go when a job of that queue goes.
struct LastOwner {
    LastOwner(std::shared_ptr<DetectionQueue> q, Board& b) : queue(std::move(q)), board(b) {}
    LastOwner(const LastOwner&) = delete;
    LastOwner& operator=(const LastOwner&) = delete;
    std::shared_ptr<DetectionQueue> queue;
    Board& board;
    ~LastOwner() {
        queue.reset();
        board.note("last owner went");
    }
};

} // namespace

// While a camera's picture is analysed, newer pictures replace the one waiting: the next one taken
// up is the newest, and the replaced ones go without running.
TEST(DetectionQueue, TakesUpTheNewestPictureOfAStream) {
    Board board;
    DetectionWorkers pool(2);
    DetectionQueue queue(pool);
    queue.offer(&streamA, job(board, "1", "release"));
    ASSERT_TRUE(board.waitFor("1"));
    for (const char* name : {"2", "3", "4"})
        queue.offer(&streamA, job(board, name));
    ASSERT_TRUE(board.waitFor("3 went"));
    board.note("release");
    ASSERT_TRUE(board.waitFor("4 went"));
    const Log log = board.log();
    EXPECT_EQ(count(log, "2") + count(log, "3"), 0u);
    EXPECT_EQ(count(log, "2 went"), 1u);
    EXPECT_EQ(count(log, "4"), 1u);
}

// A camera has one picture in flight, however many workers are idle; the pictures of its streams
// take turns, a replaced picture keeping its stream's place.
TEST(DetectionQueue, OneCameraAnalysesOnePictureAtATimeAndItsStreamsTakeTurns) {
    // Made before the pool, so that they outlive the jobs that count.
    Board board;
    std::atomic<int> inside = 0, mostInside = 0;
    DetectionWorkers pool(4);
    DetectionQueue queue(pool);
    auto counted = [&](const std::string& name, const std::string& until = "") -> DetectionQueue::Job {
        return [&, inner = job(board, name, until)] {
            const int now = ++inside;
            int most = mostInside.load();
            while (now > most && !mostInside.compare_exchange_weak(most, now)) {
            }
            inner();
            --inside;
        };
    };
    queue.offer(&streamA, counted("A1", "release"));
    ASSERT_TRUE(board.waitFor("A1"));
    queue.offer(&streamA, counted("A2"));
    queue.offer(&streamB, counted("B1"));
    queue.offer(&streamA, counted("A3"));
    // Three idle workers: a queue that let a second picture go would start it now.
    EXPECT_FALSE(
        board.waitFor([](const Log& log) { return count(log, "A3") + count(log, "B1") > 0; }, 300ms));
    board.note("release");
    ASSERT_TRUE(board.waitFor("B1"));
    const Log log = board.log();
    EXPECT_EQ(mostInside, 1);
    EXPECT_EQ(count(log, "A2"), 0u) << "replaced";
    EXPECT_LT(position(log, "A3"), position(log, "B1")) << "the replacement kept stream A's place";
}

// After each picture a camera goes behind the other cameras' waiting pictures, so that one camera
// never holds back another however fast it sends.
TEST(DetectionQueue, CamerasTakeTurns) {
    Board board;
    DetectionWorkers pool(1);
    DetectionQueue first(pool), second(pool);
    first.offer(&streamA, job(board, "first 1", "release"));
    ASSERT_TRUE(board.waitFor("first 1"));
    second.offer(&streamA, job(board, "second 1"));
    first.offer(&streamA, job(board, "first 2"));
    board.note("release");
    ASSERT_TRUE(
        board.waitFor([](const Log& log) { return count(log, "first 2") + count(log, "second 1") == 2; }));
    const Log log = board.log();
    EXPECT_LT(position(log, "second 1"), position(log, "first 2"));
}

// Closing drops the waiting pictures, waits for the one being analysed and takes no more; closing
// from the camera's own job (its captures hold the queue's last owner) does not wait for itself.
TEST(DetectionQueue, CloseDropsWaitingPicturesAndWaitsForTheRunningOne) {
    Board board;
    DetectionWorkers pool(2);
    DetectionQueue queue(pool);
    queue.offer(&streamA, [&board] {
        board.note("running");
        board.waitFor("closing");
        std::this_thread::sleep_for(50ms); // a close that did not wait returns meanwhile
        board.note("running ended");
    });
    ASSERT_TRUE(board.waitFor("running"));
    queue.offer(&streamA, job(board, "waiting"));
    board.note("closing");
    queue.close();
    board.note("closed");
    queue.offer(&streamB, job(board, "late"));
    const Log log = board.log();
    EXPECT_LT(position(log, "running ended"), position(log, "closed"));
    EXPECT_EQ(count(log, "waiting went"), 1u);
    EXPECT_EQ(count(log, "late went"), 1u) << "a job offered after close() is dropped at once";
    EXPECT_EQ(count(log, "waiting") + count(log, "late"), 0u);

    auto owned = std::make_shared<DetectionQueue>(pool);
    std::weak_ptr<DetectionQueue> weak = owned;
    DetectionQueue& last = *owned;
    last.offer(&streamA,
               [owner = std::make_shared<LastOwner>(std::move(owned), board), &board] { board.note("ran"); });
    ASSERT_TRUE(board.waitFor("last owner went"));
    EXPECT_TRUE(weak.expired());
}
