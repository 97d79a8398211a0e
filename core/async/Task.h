#pragma once

#include "async/Runtime.h"
#include "async/Waiter.h"

#include <asio.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::async {

// A handle on a spawned coroutine: it can be cancelled and awaited from anywhere. Dropping the
// handle neither cancels nor waits; the coroutine keeps running (tasks that must stop with their
// owner are cancelled by the owner's teardown).
class TaskHandle {
public:
    TaskHandle() = default;

    // Starts `body()` (a callable returning asio::awaitable<void>) on `executor`.
    // Cancellation is cooperative: cancel() ends the operation the task is suspended in (a sleep
    // returns false, a stream read gives nullopt, a socket operation fails with
    // operation_aborted, work awaited through onExecutor sees the same) and isCancelled() turns
    // true; the task decides how to wind down. It is never torn down from outside.
    template <typename Body> static TaskHandle spawn(Executor executor, Body body) {
        auto state = std::make_shared<State>();
        // A strand of its own serialises cancel() with the task, whatever executor was given.
        state->executor = asio::make_strand(executor);
        asio::co_spawn(state->executor, run(std::move(body)),
                       asio::bind_cancellation_slot(state->signal.slot(),
                                                    [state](std::exception_ptr) { state->complete(); }));
        return TaskHandle(state);
    }

    // Asks the task to stop. Thread-safe; the task sees it at its next suspension point.
    void cancel() const {
        if (!state_)
            return;
        asio::dispatch(state_->executor, [state = state_] {
            if (!state->isDone())
                state->signal.emit(asio::cancellation_type::all);
        });
    }

    bool isFinished() const { return !state_ || state_->isDone(); }

    // Completes when the task has finished, however it ended.
    asio::awaitable<void> wait() const {
        if (!state_)
            co_return;
        auto state = state_;
        auto registerWaiter = [state](Waiter waiter) {
            std::unique_lock lock(state->mutex);
            if (state->done) {
                lock.unlock();
                waiter.wake();
                return;
            }
            state->waiters.push_back(std::move(waiter));
        };
        auto finished = Waiter::wait(std::move(registerWaiter), nullptr);
        co_await std::move(finished);
    }

private:
    struct State {
        std::mutex mutex;
        bool done = false;
        std::vector<Waiter> waiters;
        asio::cancellation_signal signal;
        Executor executor;

        bool isDone() {
            std::lock_guard lock(mutex);
            return done;
        }
        void complete() {
            std::unique_lock lock(mutex);
            done = true;
            auto waiting = std::move(waiters);
            lock.unlock();
            for (auto& w : waiting)
                w.wake();
        }
    };

    template <typename Body> static asio::awaitable<void> run(Body body) {
        co_await asio::this_coro::throw_if_cancelled(false);
        try {
            co_await body();
        } catch (const std::system_error& e) {
            // A cancelled task ends quietly; anything else is a bug in the task and is rethrown.
            if (e.code() != asio::error::operation_aborted)
                throw;
        }
    }

    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// True when the calling coroutine has been asked to stop.
inline asio::awaitable<bool> isCancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Sleeps on the steady clock on the calling coroutine's executor. Returns false when the sleep was
// ended by cancellation, true when it ran its full time.
inline asio::awaitable<bool> sleepFor(std::chrono::steady_clock::duration duration) {
    // A cancellation that came before the timer existed would otherwise go unnoticed.
    if (co_await isCancelled())
        co_return false;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// Runs `body()` on `executor` (typically an actor's strand) and awaits its result from whatever
// executor the caller runs on. This is how a coroutine calls into an actor. Cancellation of the
// caller reaches the body.
template <typename Body> auto onExecutor(Executor executor, Body body) {
    return asio::co_spawn(
        std::move(executor),
        [body = std::move(body)]() mutable -> decltype(body()) {
            co_await asio::this_coro::throw_if_cancelled(false);
            co_return co_await body();
        },
        asio::use_awaitable);
}

// Blocks the calling (non-runtime) thread until `body()` has run to its end on `executor`.
// For tests, tools and the last steps of a shutdown; never call it on a runtime thread.
template <typename Body> auto blockOn(Executor executor, Body body) {
    return asio::co_spawn(std::move(executor), std::move(body), asio::use_future).get();
}

} // namespace velmora::async
