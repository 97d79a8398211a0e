#include "detection/DetectionWorkers.h"
#include "async/Runtime.h"
#include "detection/JobBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Holds every worker of `pool` in a job until "release" is noted; returns once all are held.
void occupyEveryWorker(DetectionWorkers& pool, Board& board) {
    for (unsigned i = 0; i < pool.threadCount(); ++i) {
        pool.post([&board] {
            board.note("busy");
            board.waitFor("release");
        });
    }
    ASSERT_TRUE(board.waitFor("busy", pool.threadCount()));
}

// Each pool hands the next round to the other, for as long as the process runs.
std::atomic<long> rounds{0};
void passBackAndForth() {
    asio::post(async::Runtime::shared().executor(), [] {
        DetectionWorkers::shared().post([] {
            ++rounds;
            passBackAndForth();
        });
    });
}

void endTheProgramWhileThePoolsPassWork() {
    for (int chain = 0; chain < 16; ++chain)
        passBackAndForth();
    while (rounds < 2000)
        std::this_thread::yield();
    std::exit(0);
}

} // namespace

// The camera's runtime and the detection workers post to each other; the program may end at any
// moment of that, and must, whichever of the two was made first.
TEST(DetectionWorkers, TheProgramEndsCleanlyWhileTheSharedPoolsPostToEachOther) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            async::Runtime::shared();
            DetectionWorkers::shared();
            endTheProgramWhileThePoolsPassWork();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            DetectionWorkers::shared();
            async::Runtime::shared();
            endTheProgramWhileThePoolsPassWork();
        },
        testing::ExitedWithCode(0), "");
}

TEST(DetectionWorkers, HasAtLeastOneWorkerAndTheSharedPoolOnePerCore) {
    EXPECT_EQ(DetectionWorkers(0).threadCount(), 1u);
    EXPECT_EQ(DetectionWorkers(3).threadCount(), 3u);
    EXPECT_EQ(DetectionWorkers::shared().threadCount(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(&DetectionWorkers::shared(), &DetectionWorkers::shared());
}

TEST(DetectionWorkers, RunAllRunsItsJobsSideBySideWithTheCaller) {
    Board board;
    DetectionWorkers pool(3);
    // Each job waits for all four to have started: they can only end if the caller and the three
    // workers run them at once.
    std::vector<std::function<void()>> jobs(4, [&board] {
        board.note("started");
        if (!board.waitFor("started", 4))
            throw std::runtime_error("the jobs did not run side by side");
    });
    pool.runAll(jobs);
    const Log log = board.log();
    ASSERT_EQ(count(log, "started"), 4u);
    auto threads = threadsOf(log, "started");
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end()) << "one thread per job";
    EXPECT_NE(std::find(threads.begin(), threads.end(), std::this_thread::get_id()), threads.end())
        << "the caller took part";
    pool.runAll({}); // nothing to do returns at once
}

TEST(DetectionWorkers, WithEveryWorkerBusyTheCallerRunsItsJobsItself) {
    Board board;
    DetectionWorkers pool(2);
    occupyEveryWorker(pool, board);
    std::vector<std::function<void()>> jobs(3, [&board] { board.note("job"); });
    pool.runAll(jobs);
    const auto threads = threadsOf(board.log(), "job");
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    board.note("release");
}

// Every worker runs a camera's job that splits into parts which split again, while a thread
// outside the pool does the same: nobody may wait for a part that nobody will run.
TEST(DetectionWorkers, NestedRunAllInEveryWorkerAtOnceFinishes) {
    Board board;
    DetectionWorkers pool(4);
    const std::function<void()> leaf = [&board] { board.note("leaf"); };
    const std::vector<std::function<void()>> leaves(3, leaf);
    const std::function<void()> part = [&] { pool.runAll(leaves); };
    const std::vector<std::function<void()>> parts(5, part);
    for (unsigned i = 0; i < pool.threadCount(); ++i) {
        pool.post([&] {
            board.note("frame");
            // All frames start before any splits, so every worker is inside runAll at once.
            board.waitFor("frame", pool.threadCount());
            pool.runAll(parts);
            board.note("frame ended");
        });
    }
    ASSERT_TRUE(board.waitFor("frame", pool.threadCount()));
    pool.runAll(parts);
    ASSERT_TRUE(board.waitFor("frame ended", pool.threadCount()));
    EXPECT_EQ(count(board.log(), "leaf"), (pool.threadCount() + 1) * parts.size() * leaves.size());
}

TEST(DetectionWorkers, RunAllRethrowsTheFirstExceptionOnceEveryJobHasEnded) {
    struct Case {
        unsigned threads;
        bool workersBusy; // then the caller runs the jobs in their order
    };
    for (const Case& c : {Case{1, true}, Case{4, false}}) {
        SCOPED_TRACE(c.threads);
        Board board;
        DetectionWorkers pool(c.threads);
        if (c.workersBusy)
            occupyEveryWorker(pool, board);
        auto throwing = [&board](const char* what) {
            return [&board, what] {
                board.note("ran");
                throw std::runtime_error(what);
            };
        };
        auto slow = [&board] {
            // Ends only after both throwing jobs have started (on other threads or before it).
            board.note("ran");
            board.waitFor("ran", 3);
            board.note("slow ended");
        };
        const std::vector<std::function<void()>> jobs{throwing("first"), throwing("second"), slow};
        std::string caught;
        try {
            pool.runAll(jobs);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(count(board.log(), "slow ended"), 1u) << "runAll returned before every job ended";
        if (c.workersBusy)
            EXPECT_EQ(caught, "first");
        else
            EXPECT_TRUE(caught == "first" || caught == "second") << caught;
        board.note("release");
    }
}

TEST(DetectionWorkers, PartsOfAStartedFrameGoBeforePostedJobs) {
    Board board;
    DetectionWorkers pool(1);
    pool.post([&board] {
        board.note("A");
        board.waitFor("open");
    });
    ASSERT_TRUE(board.waitFor("A"));
    pool.post([&board] { board.note("B"); });
    pool.post([&board] { board.note("C"); });
    std::thread caller([&] {
        const std::vector<std::function<void()>> parts{
            [&board] {
                // The worker, once free, must take the other part of this frame, not B.
                board.note("open");
                board.waitFor([](const Log& log) { return count(log, "p1") + count(log, "B") > 0; });
            },
            [&board] { board.note("p1"); }};
        pool.runAll(parts);
        board.note("frame ended");
    });
    caller.join();
    ASSERT_TRUE(board.waitFor("C"));
    const Log log = board.log();
    EXPECT_LT(position(log, "p1"), position(log, "B"));
    EXPECT_LT(position(log, "B"), position(log, "C")) << "posted jobs run in their order";
}

// A thread waiting for its own frame that picked up another camera's whole job would hold its
// frame back for that long.
TEST(DetectionWorkers, AWaitingCallerRunsNoPostedJob) {
    Board board;
    DetectionWorkers pool(1);
    std::thread caller([&] {
        const std::vector<std::function<void()>> parts{[&board] { board.waitFor("p1"); },
                                                       [&board] {
                                                           board.note("p1");
                                                           // While the caller waits for this part, another
                                                           // camera's job is posted. Given time, a faulty
                                                           // caller would run it (and end this wait at once).
                                                           board.waitFor("posted");
                                                           board.waitFor("B", 1, 300ms);
                                                       }};
        pool.runAll(parts);
        board.note("frame ended");
    });
    ASSERT_TRUE(board.waitFor("p1"));
    pool.post([&board] { board.note("B"); });
    board.note("posted");
    caller.join();
    ASSERT_TRUE(board.waitFor("B"));
    const Log log = board.log();
    EXPECT_NE(threadsOf(log, "B"), threadsOf(log, "frame ended")) << "the caller ran another camera's job";
}

TEST(DetectionWorkers, DestructionDropsQueuedJobsAndWaitsForRunningOnes) {
    auto pool = std::make_unique<DetectionWorkers>(1);
    Board board;
    pool->post([&board] {
        board.note("running");
        board.waitFor("dropped");
        board.note("running ended");
    });
    ASSERT_TRUE(board.waitFor("running"));
    // Its captures tell when the queued job goes.
    struct Guard {
        Board& board;
        ~Guard() { board.note("dropped"); }
    };
    pool->post([&board, guard = std::shared_ptr<Guard>(new Guard{board})] { board.note("queued ran"); });
    pool.reset();
    const Log log = board.log();
    EXPECT_EQ(count(log, "queued ran"), 0u);
    EXPECT_EQ(count(log, "running ended"), 1u) << "the running job was not waited for";
}
