/*
 * Exercises the coroutine streams and tasks: values go in through a writer, come out through
 * next(), and an empty optional marks the end. The tests cover buffering, the ways a stream can
 * end and what its termination callback reports, and then how cancellation and errors travel
 * through tasks and across executors. Test bodies capture locals by reference, so each test waits
 * for its tasks before those locals go out of scope.
 */
#include "async/Stream.h"
#include "async/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora::async;
using namespace std::chrono_literals;

// A stream and its writer are taken apart without a structured binding: clang 14, which builds the
// sanitizer stages, cannot capture one in a lambda.
namespace {
// run() blocks the test thread until the coroutine has finished, then hands back its result or
// rethrows its exception. That is why bodies may refer to the caller's locals.
struct AsyncTest : ::testing::Test {
    Runtime runtime{4};
    template <typename Body> auto run(Body body) { return blockOn(runtime.makeStrand(), std::move(body)); }
};
} // namespace

TEST_F(AsyncTest, UnboundedStreamDeliversEveryValueThenEnds) {
    auto made = makeStream<int>(Buffering::unbounded());
    auto& stream = made.first;
    auto& cont = made.second;
    // The thread gets its own copy of the writer. The original stays alive in `made`, so the
    // stream ends here through finish() and not because the last writer went away.
    std::thread producer([c = cont] {
        for (int i = 0; i < 1000; ++i)
            c.yield(i);
        c.finish();
    });
    auto values = run([&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await stream.next())
            got.push_back(*v);
        co_return got;
    });
    producer.join();
    ASSERT_EQ(values.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(values[i], i);
}

TEST_F(AsyncTest, NewestPolicyKeepsOnlyTheNewestValues) {
    auto made = makeStream<int>(Buffering::newest(2));
    auto& stream = made.first;
    auto& cont = made.second;
    // Nobody reads yet, so 1, 2 and 3 are pushed out by later values. yield() still returns true
    // then; it turns false only once the stream has finished.
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(cont.yield(i));
    cont.finish();
    EXPECT_FALSE(cont.yield(6));
    auto values = run([&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await stream.next())
            got.push_back(*v);
        co_return got;
    });
    EXPECT_EQ(values, (std::vector<int>{4, 5}));
}

TEST_F(AsyncTest, ErrorIsThrownOnceAfterBufferedValues) {
    auto made = makeStream<int>(Buffering::unbounded());
    auto& stream = made.first;
    auto& cont = made.second;
    cont.yield(1);
    cont.finish(std::make_exception_ptr(std::runtime_error("camera closed")));
    run([&]() -> asio::awaitable<void> {
        EXPECT_EQ(co_await stream.next(), 1);
        try {
            co_await stream.next();
            ADD_FAILURE() << "expected the error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "camera closed");
        }
        // The error is used up by the read that threw it; a further read sees an ordinary end.
        EXPECT_EQ(co_await stream.next(), std::nullopt);
    });
}

TEST_F(AsyncTest, TerminationCallbackRunsOnceForFinishOrConsumerDrop) {
    std::atomic<int> finished = 0, cancelled = 0;
    // The conditional picks one of the two atomics by reference, and the increment applies to that
    // one.
    auto count = [&](Termination t) { (t == Termination::finished ? finished : cancelled)++; };
    {
        auto made = makeStream<int>(Buffering::newest(1));
        auto& cont = made.second;
        cont.onTermination(count);
        cont.finish();
        // A second finish() must not run the callback again.
        cont.finish();
    }
    {
        auto made = makeStream<int>(Buffering::newest(1));
        auto& stream = made.first;
        auto& cont = made.second;
        cont.onTermination(count);
        { auto dropped = std::move(stream); }
        // The inner scope destroyed the stream while the writer was still held, so the end seen
        // here comes from the reader's side.
        EXPECT_TRUE(cont.isTerminated());
        EXPECT_FALSE(cont.yield(1));
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(AsyncTest, CancellingAWaitingReaderEndsTheStreamAsCancelled) {
    auto made = makeStream<int>(Buffering::unbounded());
    auto& stream = made.first;
    auto& cont = made.second;
    // The callback may run on another thread, so the test blocks on the future. A second call
    // would make set_value() throw.
    std::promise<Termination> terminated;
    cont.onTermination([&](Termination t) { terminated.set_value(t); });
    std::atomic<bool> sawEnd = false;
    auto task = TaskHandle::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        auto value = co_await stream.next();
        sawEnd = !value && co_await isCancelled();
    });
    // Gives the reader time to suspend inside next(), the state this test is about.
    std::this_thread::sleep_for(20ms);
    task.cancel();
    EXPECT_EQ(terminated.get_future().get(), Termination::cancelled);
    // The callback can fire before the coroutine has stored sawEnd, so wait for the task before
    // reading it.
    run([&]() -> asio::awaitable<void> { co_await task.wait(); });
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(sawEnd);
}

TEST_F(AsyncTest, CancelledTaskSeesItsSleepEndEarly) {
    std::atomic<int> result = -1;
    auto task = TaskHandle::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        bool slept = co_await sleepFor(10s);
        // Two facts in one number: 1 is added for a full sleep, 2 for a cancelled task. The
        // expected 2 means the sleep was cut short and the task knows why; -1 would mean the body
        // never ran.
        result = (slept ? 1 : 0) + (co_await isCancelled() ? 2 : 0);
    });
    task.cancel(); // before or after the timer started: either way the sleep ends early
    run([&]() -> asio::awaitable<void> { co_await task.wait(); });
    EXPECT_EQ(result, 2);
}

TEST_F(AsyncTest, OnExecutorRunsOnTheTargetAndPassesResultsAndErrors) {
    auto strand = runtime.makeStrand();
    int value = run([&]() -> asio::awaitable<int> {
        co_return co_await onExecutor(strand, [&]() -> asio::awaitable<int> {
            EXPECT_TRUE(strand.running_in_this_thread());
            co_return 42;
        });
    });
    EXPECT_EQ(value, 42);
    EXPECT_THROW(run([&]() -> asio::awaitable<void> {
                     co_await onExecutor(strand, []() -> asio::awaitable<void> {
                         throw std::runtime_error("no");
                         // Not reached, but it makes the lambda a coroutine, so the exception is
                         // thrown when the body runs on the strand and not by the call itself.
                         co_return;
                     });
                 }),
                 std::runtime_error);
}

TEST_F(AsyncTest, CancellingAnAwaitingTaskReachesWorkOnAnotherExecutor) {
    auto strand = runtime.makeStrand();
    std::atomic<bool> innerAborted = false;
    auto task = TaskHandle::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        // Only the outer task is cancelled; the inner sleep returns false if the cancellation is
        // passed on to the strand.
        co_await onExecutor(strand,
                            [&]() -> asio::awaitable<void> { innerAborted = !(co_await sleepFor(10s)); });
    });
    std::this_thread::sleep_for(20ms);
    task.cancel();
    run([&]() -> asio::awaitable<void> { co_await task.wait(); });
    EXPECT_TRUE(innerAborted);
}

TEST_F(AsyncTest, DroppingTheLastWriterFinishesTheStream) {
    auto made = makeStream<int>(Buffering::unbounded());
    auto& stream = made.first;
    auto& cont = made.second;
    std::atomic<int> finished = 0;
    cont.onTermination([&](Termination t) { finished += t == Termination::finished; });
    auto copy = cont;
    copy.yield(7);
    auto reader = TaskHandle::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        std::vector<int> got;
        while (auto v = co_await stream.next())
            got.push_back(*v);
        EXPECT_EQ(got, std::vector<int>{7});
    });
    // `cont` is a reference into `made`, so this releases the pair's own writer and leaves `copy`
    // as the last one.
    cont = {};
    EXPECT_EQ(finished, 0); // one writer is still there
    copy = {};
    run([&]() -> asio::awaitable<void> { co_await reader.wait(); });
    EXPECT_EQ(finished, 1);
}
