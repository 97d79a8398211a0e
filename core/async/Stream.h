#pragma once

#include "async/Waiter.h"

#include <asio.hpp>

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::async {

// How a stream buffers values its consumer has not taken yet.
struct Buffering {
    std::size_t limit = 0; // 0: unbounded; otherwise keep only the newest `limit` values

    static Buffering unbounded() { return {0}; }
    static Buffering newest(std::size_t n) { return {n == 0 ? 1 : n}; }
};

// Why a stream ended, as told to its termination callback.
enum class Termination { finished, cancelled };

template <typename T> class Stream;
template <typename T> class Continuation;
template <typename T> std::pair<Stream<T>, Continuation<T>> makeStream(Buffering buffering);

namespace detail {
template <typename T> struct StreamState {
    std::mutex mutex;
    Buffering buffering;
    std::deque<T> buffer;
    bool finished = false;  // the producer finished (normally or with `error`)
    bool cancelled = false; // the consumer went away or was cancelled
    std::exception_ptr error;
    Waiter waiter;
    std::function<void(Termination)> onTermination;

    // Runs the termination callback once, outside the lock.
    void terminate(std::unique_lock<std::mutex>& lock, Termination why) {
        auto callback = std::exchange(onTermination, nullptr);
        auto waiting = std::move(waiter);
        lock.unlock();
        waiting.wake();
        if (callback)
            callback(why);
    }
};
} // namespace detail

namespace detail {
// Shared by every copy of a stream's writing end; when the last copy goes, the stream finishes, so
// a reader never waits for a producer that no longer exists (and the reader's suspended frame,
// which the stream holds while it waits, is released).
template <typename T> struct Producer {
    std::shared_ptr<StreamState<T>> state;
    explicit Producer(std::shared_ptr<StreamState<T>> s) : state(std::move(s)) {}
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    ~Producer() {
        std::unique_lock lock(state->mutex);
        if (state->finished || state->cancelled)
            return;
        state->finished = true;
        state->terminate(lock, Termination::finished);
    }
};
} // namespace detail

// The writing end of a stream. Copyable; every member may be called from any thread. When the
// last copy is destroyed the stream finishes normally. A default-constructed one belongs to no
// stream: it accepts nothing and counts as terminated. Values are never delivered inline: the
// consumer is resumed on its own executor, so a producer may yield while holding its own locks.
template <typename T> class Continuation {
public:
    Continuation() = default;

    // Returns false when the value was not accepted because the stream has ended.
    bool yield(T value) const {
        if (!state_)
            return false;
        std::unique_lock lock(state_->mutex);
        if (state_->finished || state_->cancelled)
            return false;
        if (state_->buffering.limit != 0 && state_->buffer.size() >= state_->buffering.limit)
            state_->buffer.pop_front();
        state_->buffer.push_back(std::move(value));
        auto waiting = std::move(state_->waiter);
        lock.unlock();
        waiting.wake();
        return true;
    }

    void finish() const { finish(nullptr); }
    // Ends the stream; the consumer takes the buffered values first, then gets the error (once).
    // Hand the error over with std::move: when the stream holds the only reference, the consumer
    // frees the error on its own thread, in the thread sanitizer's sight (the reference count
    // lives in the uninstrumented C++ runtime).
    void finish(std::exception_ptr error) const {
        if (!state_)
            return;
        std::unique_lock lock(state_->mutex);
        if (state_->finished || state_->cancelled)
            return;
        state_->finished = true;
        state_->error = std::move(error);
        state_->terminate(lock, Termination::finished);
    }

    // Called once when the stream finishes or its consumer cancels or drops it. Set it before
    // handing the stream out; when the stream has already ended it runs at once.
    void onTermination(std::function<void(Termination)> callback) const {
        if (!state_)
            return;
        std::unique_lock lock(state_->mutex);
        if (state_->finished || state_->cancelled) {
            Termination why = state_->cancelled ? Termination::cancelled : Termination::finished;
            lock.unlock();
            if (callback)
                callback(why);
            return;
        }
        state_->onTermination = std::move(callback);
    }

    bool isTerminated() const {
        if (!state_)
            return true;
        std::lock_guard lock(state_->mutex);
        return state_->finished || state_->cancelled;
    }

private:
    friend std::pair<Stream<T>, Continuation<T>> makeStream<T>(Buffering);
    explicit Continuation(std::shared_ptr<detail::StreamState<T>> state)
        : producer_(std::make_shared<detail::Producer<T>>(state)), state_(producer_->state.get()) {}
    std::shared_ptr<detail::Producer<T>> producer_;
    detail::StreamState<T>* state_ = nullptr; // owned through producer_
};

// The reading end of a stream: one consumer, move-only. Dropping it, or cancelling the coroutine
// that awaits next(), ends the stream as cancelled.
template <typename T> class Stream {
public:
    Stream() = default;
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { cancel(); }

    explicit operator bool() const { return static_cast<bool>(state_); }

    // The next value; nullopt when the stream has finished normally (or after its error was
    // thrown once, or after it was cancelled). Throws the producer's error. When the awaiting
    // coroutine is cancelled it gives nullopt and the stream ends as cancelled.
    asio::awaitable<std::optional<T>> next() {
        auto state = state_;
        if (!state)
            co_return std::nullopt;
        for (;;) {
            {
                std::unique_lock lock(state->mutex);
                if (!state->buffer.empty()) {
                    T value = std::move(state->buffer.front());
                    state->buffer.pop_front();
                    co_return std::optional<T>(std::move(value));
                }
                if (state->finished || state->cancelled) {
                    if (auto error = std::exchange(state->error, nullptr))
                        std::rethrow_exception(error);
                    co_return std::nullopt;
                }
            }
            auto cancellation = co_await asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != asio::cancellation_type::none) {
                cancel();
                co_return std::nullopt;
            }
            std::weak_ptr<detail::StreamState<T>> weak = state;
            auto registerWaiter = [state](Waiter waiter) {
                std::unique_lock lock(state->mutex);
                if (!state->buffer.empty() || state->finished || state->cancelled) {
                    lock.unlock();
                    waiter.wake();
                    return;
                }
                state->waiter = std::move(waiter);
            };
            std::function<void()> onCancel = [weak] {
                if (auto s = weak.lock()) {
                    std::unique_lock lock(s->mutex);
                    auto waiting = std::move(s->waiter);
                    lock.unlock();
                    waiting.wake(asio::error::operation_aborted);
                }
            };
            auto wakeUp = Waiter::wait(std::move(registerWaiter), std::move(onCancel));
            try {
                co_await std::move(wakeUp);
            } catch (const std::system_error&) {
                // The reader was cancelled: the stream ends for good, as if it had been dropped.
                cancel();
                co_return std::nullopt;
            }
        }
    }

    // Ends the stream from the consumer's side; the producer's next yield is refused.
    void cancel() {
        if (!state_)
            return;
        std::unique_lock lock(state_->mutex);
        if (state_->finished || state_->cancelled)
            return;
        state_->cancelled = true;
        state_->buffer.clear();
        state_->terminate(lock, Termination::cancelled);
    }

private:
    friend std::pair<Stream<T>, Continuation<T>> makeStream<T>(Buffering);
    explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <typename T> std::pair<Stream<T>, Continuation<T>> makeStream(Buffering buffering) {
    auto state = std::make_shared<detail::StreamState<T>>();
    state->buffering = buffering;
    return {Stream<T>(state), Continuation<T>(state)};
}

} // namespace velmora::async
