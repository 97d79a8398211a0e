/*
 * Checks that work given to mainExecutor() runs on the Qt main thread, in order and from the event
 * loop, and that coroutines spawned there can await other threads, timers and streams. Nothing
 * queued there runs until the test turns the loop through waitUntil, spinFor or runOnMain, so a
 * plain blocking wait would hold up the very work it waits for.
 */
#include "ModelTestSupport.h"

#include "async/Stream.h"
#include "async/Task.h"

#include <QThread>
#include <QTimer>

#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

class QtExecutorTest : public ::testing::Test {
protected:
    // The application has to exist first: onMainThread() dereferences its instance.
    void SetUp() override { ensureApplication(); }
    bool onMainThread() const { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

TEST_F(QtExecutorTest, WorkFromOtherThreadsRunsOnTheMainThreadInPostingOrder) {
    std::vector<int> order;
    bool allOnMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            asio::post(mainExecutor(), [&, i] {
                allOnMain = allOnMain && onMainThread();
                order.push_back(i);
            });
    });
    // The main thread blocks here without turning the loop, so all 50 handlers are queued before
    // the first one runs. They then touch the vector and the flag on the main thread alone, and no
    // lock is needed.
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_F(QtExecutorTest, NeverRunsWorkInlineEvenOnTheMainThread) {
    bool ran = false;
    asio::post(mainExecutor(), [&] { ran = true; });
    EXPECT_FALSE(ran);
    // dispatch may run a handler at once when an executor allows it; this one must queue it just
    // as post does.
    asio::dispatch(mainExecutor(), [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

// A main-thread coroutine awaits work on the runtime, a timer and a stream fed from another thread,
// comes back to the main thread after each, and the event loop keeps serving Qt meanwhile.
TEST_F(QtExecutorTest, MainThreadCoroutinesAwaitTheCoreWithoutHoldingTheEventLoop) {
    // Not a structured binding: clang cannot name one inside the nested lambdas below.
    auto made = async::makeStream<int>(async::Buffering::unbounded());
    auto values = std::make_shared<async::Stream<int>>(std::move(made.first));
    auto continuation = std::move(made.second);
    int timerFired = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerFired; });
    // Ticks every 5 ms serve as proof that the loop turns: a sleep of 100 ms has to let some
    // through.
    ticker.start(5);

    std::vector<bool> resumedOnMain;
    std::thread::id workerThread;
    std::thread feeder;
    runOnMain([&]() -> asio::awaitable<void> {
        resumedOnMain.push_back(onMainThread());
        auto onRuntime =
            async::onExecutor(async::Runtime::shared().executor(), []() -> asio::awaitable<std::thread::id> {
                co_return std::this_thread::get_id();
            });
        workerThread = co_await std::move(onRuntime);
        resumedOnMain.push_back(onMainThread());
        const int firedBefore = timerFired;
        const bool slept = co_await async::sleepFor(100ms);
        EXPECT_TRUE(slept);
        resumedOnMain.push_back(onMainThread());
        EXPECT_GT(timerFired, firedBefore) << "the event loop stood still during the sleep";

        // The thread is declared outside the coroutine so that it can be joined after the
        // coroutine ends. Its finish() makes next() give an empty value, which ends the loop below
        // with 1 + 2 + 3 = 6.
        feeder = std::thread([continuation] {
            for (int i = 1; i <= 3; ++i)
                continuation.yield(i);
            continuation.finish();
        });
        int sum = 0;
        while (auto value = co_await values->next()) {
            sum += *value;
            resumedOnMain.push_back(onMainThread());
        }
        EXPECT_EQ(sum, 6);
    });
    feeder.join();
    EXPECT_NE(workerThread, std::this_thread::get_id());
    // Six entries: one at the start, one after the runtime call, one after the sleep and one for
    // each of the three values.
    ASSERT_EQ(resumedOnMain.size(), 6u);
    for (bool onMain : resumedOnMain)
        EXPECT_TRUE(onMain);
}

TEST_F(QtExecutorTest, TasksOnTheMainExecutorCanBeCancelledAndAwaited) {
    std::optional<bool> sleptFully;
    auto task = async::TaskHandle::spawn(mainExecutor(), [&]() -> asio::awaitable<void> {
        const bool slept = co_await async::sleepFor(1h);
        sleptFully = slept;
    });
    // Gives the task time to start and reach its sleep, so that the cancel interrupts the sleep
    // itself.
    spinFor(20ms);
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    // Waiting inside a coroutine keeps the loop turning, which the cancelled task needs to resume.
    // Its sleep returns false instead of throwing, so sleptFully is still set.
    runOnMain([&]() -> asio::awaitable<void> { co_await task.wait(); });
    ASSERT_TRUE(sleptFully.has_value());
    EXPECT_FALSE(*sleptFully);
}

} // namespace
